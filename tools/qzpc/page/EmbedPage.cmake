# Writes OUT, a C++ source whose viewPageTemplate() returns the bytes of IN, the page that
# qzpc view fills with a cloud.
#   cmake -DIN=view.html -DOUT=ViewPageTemplate.cpp -P EmbedPage.cmake
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){20})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.new" "// Made from ${IN} by EmbedPage.cmake.
#include \"ViewPageTemplate.h\"

namespace qzpc {

namespace {
const unsigned char kPage[] = {
${bytes}};
} // namespace

std::string_view viewPageTemplate() {
    return {reinterpret_cast<const char*>(kPage), sizeof kPage};
}

} // namespace qzpc
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
