#include "designer/reportsui/ReportRtfReader.h"

#include "base/Cp1252.h"

#include <QList>
#include <QMap>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace kv::designer::reportsui {
namespace {

constexpr double kTwipsPerPixel = 15.0;

struct CharState {
    int font = 0;
    int halfPoints = 24;
    bool bold = false, italic = false, underline = false;
};

struct Group {
    CharState chars;
    bool skip = false;      // a destination whose text is not shown
    bool fontTable = false;
};

class Reader {
public:
    Reader(const QByteArray& rtf, QTextDocument* doc) : in_(rtf), doc_(doc), cursor_(doc) {}

    void run() {
        doc_->clear();
        cursor_ = QTextCursor(doc_);
        groups_.push_back({});
        while (pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '{') {
                ++pos_;
                flushText();
                Group g = groups_.back();
                g.fontTable = false;
                groups_.push_back(g);
                continue;
            }
            if (c == '}') {
                ++pos_;
                flushText();
                endGroup();
                continue;
            }
            if (c == '\\') {
                controlWord();
                continue;
            }
            ++pos_;
            if (c == '\n' || c == '\r') continue;
            pending_ += c;
        }
        flushText();
        cursor_.setBlockFormat(block_);
    }

private:
    Group& top() { return groups_.back(); }

    void endGroup() {
        if (groups_.size() <= 1) return;  // a stray '}'
        const Group closed = groups_.back();
        groups_.pop_back();
        if (groups_.size() < inFontTable_) inFontTable_ = 0;
        if (closed.fontTable && fontEntry_) {
            // The text of a font entry is its name, up to the ';'.
            QString name = QString::fromStdString(cp1252::toUtf8(fontName_)).trimmed();
            if (name.endsWith(QLatin1Char(';'))) name.chop(1);
            fonts_[*fontEntry_] = name;
            fontEntry_.reset();
            fontName_.clear();
        }
    }

    void controlWord() {
        ++pos_;  // the backslash
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            if (c == '\\' || c == '{' || c == '}') {
                pending_ += c;
            } else if (c == '\'') {
                const auto hex = in_.mid(pos_, 2);
                bool ok = false;
                const int v = hex.toInt(&ok, 16);
                if (ok && hex.size() == 2) {
                    pending_ += char(v);
                    pos_ += 2;
                }
            } else if (c == '*') {
                top().skip = true;
            } else if (c == '~') {
                pending_ += '\xA0';
            }
            return;
        }
        std::string word;
        while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_]))) word += in_[pos_++];
        std::optional<int> param;
        if (pos_ < in_.size() && (in_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(in_[pos_])))) {
            // A parameter is a 16-bit number; longer digit runs are clamped.
            const bool negative = in_[pos_] == '-';
            if (negative) ++pos_;
            long value = 0;
            bool any = false;
            while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
                value = std::min(value * 10 + (in_[pos_++] - '0'), 1000000L);
                any = true;
            }
            if (any) param = int(negative ? -value : value);
        }
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
        apply(word, param);
    }

    void apply(const std::string& w, std::optional<int> p) {
        const bool on = !p || *p != 0;
        if (w == "fonttbl") {
            flushText();
            top().fontTable = true;
            top().skip = true;
            inFontTable_ = groups_.size();
            return;
        }
        if (w == "colortbl" || w == "stylesheet" || w == "info" || w == "pict") {
            top().skip = true;
            return;
        }
        if (w == "f") {
            if (groups_.size() > inFontTable_ && inFontTable_ != 0 && top().skip) {
                top().fontTable = true;
                fontEntry_ = p.value_or(0);
                fontName_.clear();
                return;
            }
            flushText();
            top().chars.font = p.value_or(0);
            return;
        }
        if (top().skip) return;
        if (w == "par") {
            flushText();
            cursor_.setBlockFormat(block_);
            cursor_.insertBlock(block_, charFormat());
        } else if (w == "pard") {
            block_ = QTextBlockFormat();
            cursor_.setBlockFormat(block_);
        } else if (w == "plain") {
            flushText();
            top().chars = CharState{};
        } else if (w == "fs") {
            flushText();
            if (p && *p > 0 && *p < 4000) top().chars.halfPoints = *p;
        } else if (w == "b") {
            flushText();
            top().chars.bold = on;
        } else if (w == "i") {
            flushText();
            top().chars.italic = on;
        } else if (w == "ul") {
            flushText();
            top().chars.underline = on;
        } else if (w == "ulnone") {
            flushText();
            top().chars.underline = false;
        } else if (w == "ql" || w == "qc" || w == "qr" || w == "qj") {
            block_.setAlignment(w == "qc" ? Qt::AlignHCenter : w == "qr" ? Qt::AlignRight
                                                            : w == "qj" ? Qt::AlignJustify
                                                                        : Qt::AlignLeft);
            cursor_.setBlockFormat(block_);
        } else if (w == "tx") {
            if (p && *p > 0) {
                auto tabs = block_.tabPositions();
                tabs.append(QTextOption::Tab(*p / kTwipsPerPixel, QTextOption::LeftTab));
                block_.setTabPositions(tabs);
                cursor_.setBlockFormat(block_);
            }
        } else if (w == "tab") {
            pending_ += '\t';
        } else if (w == "line") {
            pending_ += '\n';
        } else if (w == "deftab") {
            if (p && *p > 0) {
                QTextOption option = doc_->defaultTextOption();
                option.setTabStopDistance(*p / kTwipsPerPixel);
                doc_->setDefaultTextOption(option);
            }
        }
    }

    QTextCharFormat charFormat() const {
        const CharState& s = groups_.back().chars;
        QTextCharFormat f;
        const auto face = fonts_.find(s.font);
        if (face != fonts_.end()) f.setFontFamilies({*face});
        f.setFontPointSize(s.halfPoints / 2.0);
        f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(s.italic);
        f.setFontUnderline(s.underline);
        return f;
    }

    void flushText() {
        if (pending_.empty()) return;
        if (top().fontTable && fontEntry_) {
            fontName_ += pending_;
        } else if (!top().skip) {
            cursor_.insertText(QString::fromStdString(cp1252::toUtf8(pending_)), charFormat());
        }
        pending_.clear();
    }

    const QByteArray& in_;
    QTextDocument* doc_;
    QTextCursor cursor_;
    qsizetype pos_ = 0;
    std::vector<Group> groups_;
    std::string pending_;
    QTextBlockFormat block_;
    QMap<int, QString> fonts_;
    std::size_t inFontTable_ = 0;
    std::optional<int> fontEntry_;
    std::string fontName_;
};

}  // namespace

void readReportRtf(const QByteArray& rtf, QTextDocument* document) {
    Reader reader(rtf, document);
    reader.run();
}

}  // namespace kv::designer::reportsui
