# Writes a C++ source defining NAME (declared in HEADER), which answers the
# bytes of INPUT: the host carries the text in its binary and never reads a
# file for it. Run as:
#   cmake -DINPUT=… -DOUTPUT=… -DNAME=… -DHEADER=… -P embed_text.cmake
get_filename_component(INPUT_NAME "${INPUT}" NAME)
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Made by embed_text.cmake from ${INPUT_NAME}; do not edit.\n"
"#include \"${HEADER}\"\n\n#include <string_view>\n\n"
"namespace vorlin::host {\n"
"namespace {\n"
"constexpr char kBytes[${size} + 1] = {\n    ${bytes}'\\0'};\n"
"}  // namespace\n\n"
"std::string_view ${NAME}() noexcept { return {kBytes, ${size}}; }\n\n"
"}  // namespace vorlin::host\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
