#pragma once

#include <string_view>

namespace qzpc {

// The page of qzpc view (page/view.html), built in: its script draws the cloud that the
// writer puts where the page says "<!-- qzpc: the cloud -->".
std::string_view viewPageTemplate();

} // namespace qzpc
