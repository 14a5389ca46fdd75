// Placeholder until the shell lands.
namespace kv::codewell {
void shellPlaceholder() {}
}  // namespace kv::codewell
