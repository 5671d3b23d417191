// Where the launcher finds its pictures: the first folder that holds them
// among <folder of the executable>/../share/varkoth (the build tree and any
// installed prefix) and the data folder of the configured install prefix.
#pragma once

#include <string>

namespace varkoth {

struct PictureFiles {
    std::string background;    // 1100 x 670, painted behind the view
    std::string background2x;  // 2200 x 1340, the same for a window scaled by 2 or more
    std::string shape;         // 1100 x 670, key-coloured outside the window
    std::string icon;          // window icon
    bool found = false;
};

PictureFiles FindPictures();

}  // namespace varkoth
