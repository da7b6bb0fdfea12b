# Turns a file into a C++ header holding its bytes: -DIN=... -DOUT=... -DNAME=...
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}" "/* Generated from ${IN}; do not edit. */\n#pragma once\nstatic const unsigned char ${NAME}[] = {${bytes}};\n")
