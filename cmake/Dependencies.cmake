# Every dependency is a Debian package installed by scripts/install-deps.sh.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(utf8cpp REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)

find_library(BRIO_CJSON_LIB NAMES liblua5.4-cjson.a lua5.4-cjson REQUIRED)
find_path(BRIO_STB_INCLUDE stb_image.h PATHS /usr/include/stb REQUIRED)

set(BRIO_ENGINE_DEPS nlohmann_json::nlohmann_json PkgConfig::CURL Threads::Threads)

if(BRIO_TESTS)
  find_package(GTest REQUIRED)
  find_path(BRIO_HTTPLIB_INCLUDE httplib.h REQUIRED)
endif()
if(BRIO_BENCH)
  find_package(benchmark REQUIRED)
endif()
