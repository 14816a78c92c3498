# The desktop application: GTK 3 + WebKitGTK 4.1 window, the embedded interface and the
# `orvane` executable.

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

# Under the sanitizers, the vptr check misfires inside WebKit's JavaScriptCore: JSC is built
# without RTTI, and std::shared_ptr code it calls may resolve to an instrumented copy in our
# binaries. The desktop targets leave that one check out; the others stay on.
set(ORVANE_DESKTOP_SANITIZE_FLAGS)
if(ORVANE_SANITIZE)
  set(ORVANE_DESKTOP_SANITIZE_FLAGS -fno-sanitize=vptr)
endif()

# ---- The interface's assets ------------------------------------------------------------------
#
# ui/ is built with Vite into the build tree (three files: index.html, one script, one style
# sheet), which embed_assets compresses into a generated C++ asset table. Without ui/package.json
# a small built-in page stands in, so the executable always builds.

# The tools below read desktop headers that include nothing else of the program's: they see the
# desktop layer's headers alone (the library itself needs GTK and WebKit, which they do not).
set(ORVANE_DESKTOP_VIEW ${CMAKE_BINARY_DIR}/layers/desktop)
file(MAKE_DIRECTORY ${ORVANE_DESKTOP_VIEW})
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/desktop ${ORVANE_DESKTOP_VIEW}/desktop SYMBOLIC)

add_executable(embed_assets tools/embed_assets.cpp)
target_include_directories(embed_assets PRIVATE ${ORVANE_DESKTOP_VIEW})
target_compile_options(embed_assets PRIVATE ${ORVANE_WARNINGS})
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)

set(ORVANE_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(ORVANE_ASSET_TABLE ${CMAKE_BINARY_DIR}/generated/asset_table.cpp)

# Re-checked at every build, so an interface that appears (or goes) switches the build over.
file(GLOB ORVANE_UI_MANIFEST CONFIGURE_DEPENDS ${ORVANE_UI_DIR}/package.json)
if(ORVANE_UI_MANIFEST)
  find_program(NPX_EXECUTABLE npx REQUIRED)
  set(ORVANE_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
  set(ORVANE_UI_INSTALLED ${CMAKE_BINARY_DIR}/ui-npm-ci.stamp)
  set(ORVANE_UI_BUILT ${CMAKE_BINARY_DIR}/ui-vite-build.stamp)
  set(lockfile ${ORVANE_UI_DIR}/package.json)
  if(EXISTS ${ORVANE_UI_DIR}/package-lock.json)
    list(APPEND lockfile ${ORVANE_UI_DIR}/package-lock.json)
  endif()
  # Packages are installed again only when the manifest or the lockfile changes.
  add_custom_command(
    OUTPUT ${ORVANE_UI_INSTALLED}
    COMMAND ${CMAKE_COMMAND} -DUI_DIR=${ORVANE_UI_DIR} -DSTAMP=${ORVANE_UI_INSTALLED}
            -P ${PROJECT_SOURCE_DIR}/cmake/npm_ci.cmake
    DEPENDS ${lockfile} ${PROJECT_SOURCE_DIR}/cmake/npm_ci.cmake
    WORKING_DIRECTORY ${ORVANE_UI_DIR}
    COMMENT "Installing the interface's packages (npm ci)"
    VERBATIM)
  file(GLOB_RECURSE ORVANE_UI_SOURCES CONFIGURE_DEPENDS
    ${ORVANE_UI_DIR}/src/* ${ORVANE_UI_DIR}/public/* ${ORVANE_UI_DIR}/index.html
    ${ORVANE_UI_DIR}/vite.config.* ${ORVANE_UI_DIR}/tsconfig*.json
    ${ORVANE_UI_DIR}/tailwind.config.* ${ORVANE_UI_DIR}/postcss.config.*)
  add_custom_command(
    OUTPUT ${ORVANE_UI_BUILT}
    COMMAND ${CMAKE_COMMAND} -E env ORVANE_VERSION=${PROJECT_VERSION}
            ${NPX_EXECUTABLE} vite build --outDir ${ORVANE_UI_DIST} --emptyOutDir --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${ORVANE_UI_BUILT}
    DEPENDS ${ORVANE_UI_INSTALLED} ${ORVANE_UI_SOURCES} ${CMAKE_BINARY_DIR}/generated/orvane_version.hpp
    WORKING_DIRECTORY ${ORVANE_UI_DIR}
    COMMENT "Building the interface (vite build)"
    VERBATIM)
  set(ORVANE_ASSET_SOURCE_DIR ${ORVANE_UI_DIST})
  set(ORVANE_ASSET_INPUTS ${ORVANE_UI_BUILT})
else()
  message(STATUS "ui/package.json not found: embedding the built-in placeholder page")
  set(ORVANE_ASSET_SOURCE_DIR ${PROJECT_SOURCE_DIR}/src/desktop/fallback_ui)
  file(GLOB_RECURSE ORVANE_ASSET_INPUTS CONFIGURE_DEPENDS ${ORVANE_ASSET_SOURCE_DIR}/*)
endif()

add_custom_command(
  OUTPUT ${ORVANE_ASSET_TABLE}
  COMMAND embed_assets ${ORVANE_ASSET_SOURCE_DIR} ${ORVANE_ASSET_TABLE}
  DEPENDS embed_assets ${ORVANE_ASSET_INPUTS}
  COMMENT "Embedding the interface's assets"
  VERBATIM)

# The generated table on its own, so the tests link exactly what the executable serves.
add_library(orvane_assets STATIC ${ORVANE_ASSET_TABLE})
target_include_directories(orvane_assets PRIVATE ${ORVANE_DESKTOP_VIEW})
target_compile_options(orvane_assets PRIVATE ${ORVANE_HIDDEN})
target_link_libraries(orvane_assets PUBLIC orvane_base)

# ---- The desktop layer and the executable ----------------------------------------------------

file(GLOB ORVANE_DESKTOP_SOURCES CONFIGURE_DEPENDS src/desktop/*.cpp)
list(REMOVE_ITEM ORVANE_DESKTOP_SOURCES ${PROJECT_SOURCE_DIR}/src/desktop/main.cpp)
# The top layer (see layers.cmake): its headers name base and app types; the registry, the
# assets and the GUI libraries are its sources' business.
orvane_layer(desktop SOURCES ${ORVANE_DESKTOP_SOURCES}
  PUBLIC base app
  PRIVATE command_registry orvane_assets PkgConfig::WEBKIT PkgConfig::GTK3 PkgConfig::LIBSECRET
    PkgConfig::BROTLI PkgConfig::SODIUM CURL::libcurl spdlog::spdlog)
target_compile_options(orvane_desktop PRIVATE ${ORVANE_DESKTOP_SANITIZE_FLAGS})

add_executable(orvane src/desktop/main.cpp)
target_compile_options(orvane PRIVATE ${ORVANE_WARNINGS} ${ORVANE_HIDDEN}
  ${ORVANE_DESKTOP_SANITIZE_FLAGS})
target_link_libraries(orvane PRIVATE orvane_desktop)
# Start-up: record only the shared objects the program calls, and let the linker optimise the
# dynamic tables (GNU hash, merged strings). Binding stays lazy, as the distribution links:
# binding every symbol up front (-z now) costs start-up time.
target_link_options(orvane PRIVATE -Wl,--as-needed -Wl,-O1 -Wl,--hash-style=gnu)

# ---- Desktop integration: the entry and the icons that menus and docks show -------------------
#
# The icons are drawn by the same code as the window icon, at every size the icon theme asks for.

add_executable(write_icons tools/write_icons.cpp src/desktop/app_context.cpp)
target_include_directories(write_icons PRIVATE ${ORVANE_DESKTOP_VIEW} ${CMAKE_BINARY_DIR}/generated)
target_compile_options(write_icons PRIVATE ${ORVANE_WARNINGS})
target_link_libraries(write_icons PRIVATE PkgConfig::GDKPIXBUF)

set(ORVANE_APP_ID app.orvane.orvane)
set(ORVANE_ICON_SIZES 16 24 32 48 64 128 256 512)
set(ORVANE_ICON_THEME ${CMAKE_BINARY_DIR}/icons/hicolor)
set(ORVANE_ICON_FILES)
foreach(size ${ORVANE_ICON_SIZES})
  list(APPEND ORVANE_ICON_FILES ${ORVANE_ICON_THEME}/${size}x${size}/apps/${ORVANE_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${ORVANE_ICON_FILES}
  COMMAND write_icons ${ORVANE_ICON_THEME} ${ORVANE_ICON_SIZES}
  DEPENDS write_icons
  COMMENT "Drawing the application icons"
  VERBATIM)
add_custom_target(orvane_icons DEPENDS ${ORVANE_ICON_FILES})
# Built with the executable, so whatever built `orvane` can also install it.
add_dependencies(orvane orvane_icons)

include(GNUInstallDirs)
# The installed program leaves its debug information in the build tree: a plain
# `cmake --install` strips it as `--strip` would (the rule below reads this variable).
install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/${ORVANE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${ORVANE_ICON_THEME} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

if(ORVANE_BUILD_TESTS)
  file(GLOB ORVANE_DESKTOP_TEST_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/desktop/*.cpp)
  if(ORVANE_DESKTOP_TEST_SOURCES)
    find_package(GTest REQUIRED)
    include(GoogleTest)
    add_executable(test_desktop ${ORVANE_DESKTOP_TEST_SOURCES})
    target_compile_options(test_desktop PRIVATE ${ORVANE_WARNINGS} ${ORVANE_DESKTOP_SANITIZE_FLAGS})
    target_link_libraries(test_desktop PRIVATE orvane_desktop orvane_test_support
      PkgConfig::WEBKIT PkgConfig::GTK3 GTest::gtest GTest::gmock GTest::gtest_main)
    # The real-window tests drive the built executable; their screenshots go to test-output/.
    target_compile_definitions(test_desktop PRIVATE
      ORVANE_APP_PATH="$<TARGET_FILE:orvane>"
      ORVANE_BUILD_DIR="${CMAKE_BINARY_DIR}"
      ORVANE_CMAKE="${CMAKE_COMMAND}"
      ORVANE_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-output")
    add_dependencies(test_desktop orvane)
    # Under the sanitizers the GUI stack's own one-time allocations are not reported as leaks.
    set(lsan_env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/desktop/lsan.supp")
    # The X clipboard is one per display: tests that own it must not run side by side, or one
    # reads what the other wrote.
    gtest_discover_tests(test_desktop DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Clipboard*"
      PROPERTIES TIMEOUT 300 ENVIRONMENT "${lsan_env}")
    gtest_discover_tests(test_desktop DISCOVERY_TIMEOUT 60 TEST_FILTER "*Clipboard*"
      PROPERTIES TIMEOUT 300 ENVIRONMENT "${lsan_env}" RESOURCE_LOCK x_clipboard)
  endif()
endif()

# ---- Benchmarks: the application beside a bare WebKitGTK window -------------------------------

if(ORVANE_BUILD_BENCH AND ORVANE_BUILD_TESTS)
  # The floor links WebKitGTK alone: none of the application's code runs in it.
  add_executable(bare_window bench/desktop/bare_window.cpp)
  target_compile_options(bare_window PRIVATE ${ORVANE_WARNINGS} ${ORVANE_DESKTOP_SANITIZE_FLAGS})
  target_link_libraries(bare_window PRIVATE PkgConfig::WEBKIT PkgConfig::GTK3)

  add_executable(desktop_bench bench/desktop/desktop_bench.cpp
    tests/desktop/webdriver_session.cpp)
  target_include_directories(desktop_bench PRIVATE tests/desktop)
  target_compile_options(desktop_bench PRIVATE ${ORVANE_WARNINGS} ${ORVANE_DESKTOP_SANITIZE_FLAGS})
  target_link_libraries(desktop_bench PRIVATE orvane_desktop orvane_test_support
    PkgConfig::WEBKIT PkgConfig::GTK3)
  add_dependencies(desktop_bench orvane bare_window orvane-driver reply_clock)
  # Loaded into both programs by the benchmark to time their replies alike.
  add_library(reply_clock MODULE bench/desktop/reply_clock.cpp)
  set_target_properties(reply_clock PROPERTIES PREFIX "lib" CXX_VISIBILITY_PRESET hidden)
  target_compile_options(reply_clock PRIVATE ${ORVANE_WARNINGS})
  target_link_libraries(reply_clock PRIVATE ${CMAKE_DL_LIBS})
endif()
