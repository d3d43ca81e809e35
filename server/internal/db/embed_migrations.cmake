# Writes a C++ source holding every migrations/*.sql file as bytes, so that the
# executable carries its schema. Run at build time with MIGRATIONS_DIR and OUTPUT.
file(GLOB files "${MIGRATIONS_DIR}/*.sql")
list(SORT files)
set(arrays "")
set(entries "")
set(i 0)
foreach(f IN LISTS files)
  get_filename_component(name "${f}" NAME)
  file(READ "${f}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kFile${i}[] = {${bytes}0x00};\n")
  string(APPEND entries "    {\"${name}\", {reinterpret_cast<const char*>(kFile${i}), ${size}}},\n")
  math(EXPR i "${i} + 1")
endforeach()
set(text "// Generated from the migrations folder at build time; do not edit.
#include \"db/migrate.h\"

namespace pellucine::db {
namespace {
${arrays}const MigrationFile kFiles[] = {
${entries}    {{}, {}},
};
}  // namespace

std::span<const MigrationFile> EmbeddedMigrations() { return {kFiles, ${i}}; }

}  // namespace pellucine::db
")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
