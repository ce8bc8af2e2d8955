/*
 * Text-field access for cloud headers that stays within 32 bytes, the header's side of the visitor
 * call, and the search for the definition that gives the value count.
 */
#include "io/PointCloudHeader.h"

#include "io/PointCloudVisitor.h"

#include <algorithm>
#include <cstring>

namespace qz {

std::string_view fieldText(const char (&field)[kTextFieldSize]) {
    const char* end = std::find(field, field + kTextFieldSize, '\0');
    return std::string_view(field, static_cast<std::size_t>(end - field));
}

void setFieldText(char (&field)[kTextFieldSize], std::string_view text) {
    const std::size_t n = std::min(text.size(), kTextFieldSize - 1);
    // Zeroed before the copy: at most 31 bytes follow, so the NUL is there even for cut text.
    std::memset(field, 0, kTextFieldSize);
    std::memcpy(field, text.data(), n);
}

void PointCloudHeader::accept(PointCloudVisitor& visitor) { visitor.visit(*this); }

const VariableDefinition* findValuesDefinition(const PointCloudHeader& header) {
    for (const VariableDefinition& definition : header.variableDefinitions)
        if (fieldText(definition.variableName) == format::kValuesVariable) return &definition;
    return nullptr;
}

} // namespace qz
