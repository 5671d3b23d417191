// Choosing the drive that identifies the machine: the acceptance rule shared
// by every probe, and the text clean-up of the storage-descriptor path.
// Plain values; no thread shares a ChosenDrive.
#pragma once

#include <string>
#include <string_view>

namespace varkoth {

struct DriveTexts {
    std::string serial;
    std::string model;
};

// True when the first or the twentieth character is an ASCII letter or digit.
bool SerialAccepted(std::string_view serial);

// The first drive accepted wins; later offers never overwrite it.
class ChosenDrive {
  public:
    // Takes the drive when nothing is chosen yet and its serial is accepted.
    bool Offer(const DriveTexts& drive);
    const DriveTexts& texts() const { return texts_; }

  private:
    DriveTexts texts_;
};

// Leading and trailing blanks removed.
std::string TrimBlanks(std::string_view text);

// The serial as the storage descriptor reports it: a text of hexadecimal digits
// (blanks count as "0") is decoded two digits to a character unless a decoded
// character is neither NUL nor printable; otherwise the printable text is
// taken as it is (any other character empties it). The characters are then
// swapped in pairs and the blanks trimmed. A decoded NUL ends the text.
std::string DescriptorSerial(std::string_view raw);

}  // namespace varkoth
