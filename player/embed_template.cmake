# Turns the assembled cartridge template into C++ source: one 4 KiB array.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
if(NOT digits EQUAL 8192)
  math(EXPR bytes "${digits} / 2")
  message(FATAL_ERROR "${INPUT} is ${bytes} bytes, not a 4 KiB cartridge")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}
     "// Generated from player/player.asm by dasm; do not edit.\n"
     "#include \"output/player_template.h\"\n\n"
     "namespace corvane {\n\n"
     "const std::array<std::uint8_t, kCartridgeSize> kPlayerTemplate = {\n    ${bytes}\n};\n\n"
     "}  // namespace corvane\n")
