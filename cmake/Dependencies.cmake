# Every dependency is a Debian package installed by scripts/install-deps.sh.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(utf8cpp REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
# MD5 from libcrypto: its assembly digest outruns nettle's C one.
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)

find_library(BRIO_CJSON_LIB NAMES liblua5.4-cjson.a lua5.4-cjson REQUIRED)
find_path(BRIO_STB_INCLUDE stb_image.h PATHS /usr/include/stb REQUIRED)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)

# The engine's libraries: its core, text (fonts, shaping) and audio each take their own.
set(BRIO_ENGINE_DEPS nlohmann_json::nlohmann_json PkgConfig::CURL PkgConfig::STB PkgConfig::JPEG
    utf8cpp Threads::Threads)
set(BRIO_TEXT_DEPS PkgConfig::FREETYPE PkgConfig::HARFBUZZ PkgConfig::FONTCONFIG utf8cpp)
# Audio: OpenAL Soft output; libsndfile decodes WAV, FLAC and MP3, libvorbisfile Ogg Vorbis.
set(BRIO_AUDIO_DEPS PkgConfig::OPENAL PkgConfig::SNDFILE PkgConfig::VORBISFILE)

# cpp-httplib: the test servers and `brio serve`.
find_path(BRIO_HTTPLIB_INCLUDE httplib.h REQUIRED)
find_library(BRIO_HTTPLIB_LIB NAMES cpp-httplib REQUIRED)
# The shared build carries these features: its classes must be seen with the same layout.
add_library(brio_httplib INTERFACE)
target_include_directories(brio_httplib SYSTEM INTERFACE ${BRIO_HTTPLIB_INCLUDE})
target_link_libraries(brio_httplib INTERFACE ${BRIO_HTTPLIB_LIB})
target_compile_definitions(brio_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT
                                                  CPPHTTPLIB_BROTLI_SUPPORT)
if(BRIO_TESTS)
  find_package(GTest REQUIRED)
endif()
if(BRIO_BENCH)
  find_package(benchmark REQUIRED)
endif()
