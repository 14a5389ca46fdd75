// designer_pictures <directory>: writes the picture of every device face
// (mza1.svg, k2210.svg) into <directory>. The checked-in copies live in
// controlmanager/ui/resources; rerun this after changing a layout.
#include "designer/DevicePicture.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: designer_pictures <directory>\n";
        return 2;
    }
    for (const kv::designer::DeviceLayout* layout : kv::designer::allLayouts()) {
        const std::string path = std::string(argv[1]) + "/" + layout->pictureFile;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << kv::designer::devicePictureSvg(*layout);
        out.close();
        if (!out) {
            std::cerr << "designer_pictures: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
