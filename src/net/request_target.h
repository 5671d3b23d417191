// The request target sent on the wire for an address composed by plain
// concatenation. Addresses are built without escaping (values go in as they
// are, so the web service reads the same keys and values); only the bytes
// that cannot stand raw in an HTTP request target are percent-encoded here:
// control characters (CR and LF included), space, '#', DEL and every byte of
// 0x80 and above. Everything else, '%', '|', '&' and '?' included, goes as
// composed. Journal lines and the journal trail keep the composed text.
#pragma once

#include <string>
#include <string_view>

namespace varkoth {

std::string EncodeRequestTarget(std::string_view composed);

// A whole resource address as sent: the fragment is not part of a request,
// and the rest is encoded as above.
std::string WireAddress(std::string_view address);

}  // namespace varkoth
