# Outside libraries, found once for the whole tree as imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(ZXing REQUIRED)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale libswresample libavformat)
# libavutil alone, for a library that needs none of the codecs.
pkg_check_modules(AVUTIL REQUIRED IMPORTED_TARGET libavutil)
pkg_check_modules(FAAD2 REQUIRED IMPORTED_TARGET faad2)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LAME REQUIRED IMPORTED_TARGET lame)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# Text over the presenters' frames, with a font for each glyph (Chinese, Korean).
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
# GDBus: the session's lock state from the login manager and the screen saver.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

find_path(XVID_INCLUDE_DIR xvid.h REQUIRED)
find_library(XVID_LIBRARY xvidcore REQUIRED)
add_library(zq_xvid INTERFACE)
target_include_directories(zq_xvid INTERFACE ${XVID_INCLUDE_DIR})
target_link_libraries(zq_xvid INTERFACE ${XVID_LIBRARY})

find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
add_library(zq_wx INTERFACE)
target_include_directories(zq_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(zq_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(zq_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(zq_wx INTERFACE ${wxWidgets_LIBRARIES})

# GTK and Xlib directly: window groups of modeless windows (platform/ui) and the
# X requests of the window tests.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
# Wheel turns in the window tests (the toolkit's input simulator has no wheel).
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
# The toolkit's print and print setup dialogs, which the printing tests answer.
pkg_check_modules(GTK3_UNIX_PRINT REQUIRED IMPORTED_TARGET gtk+-unix-print-3.0)
