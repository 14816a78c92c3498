# The program's layers, each its own static library. From the ground up: base, store, aws, app,
# vault, iam, accounts, credentials, insights, the command registry, desktop (in desktop.cmake).
#
# A layer sees the headers of its own folder and of the layers it links, nothing else, so an
# include against the order fails to build ("No such file or directory") instead of waiting for
# scripts/check_layers.py. Its headers are offered through a folder of its own in the build tree,
# layers/<name>/, holding one link to src/<name>; the sources are never on the include path as a
# whole (that would show every layer to every other).
#
# A layer links the layers its own files include, and no other:
# - PUBLIC where its headers include the lower layer's headers (they name its types), so whoever
#   includes the layer's headers gets those include folders too;
# - PRIVATE where only its sources do.
# Either way nothing flows downwards: a library's include folders reach the targets that link it,
# never the ones it links, so PUBLIC costs no strictness. A new include of a lower layer the
# layer does not link yet fails to build as well; add that layer to the list.
#
#   orvane_layer(<name> SOURCES <files> [PUBLIC <targets>] [PRIVATE <targets>])
# <targets> are layer names (linked as orvane_<name>) or other CMake targets.
function(orvane_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC;PRIVATE")
  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${view})
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${name})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${name} ${view}/${name} SYMBOLIC)
  endif()
  foreach(scope PUBLIC PRIVATE)
    set(targets_${scope})
    foreach(dep IN LISTS arg_${scope})
      if(TARGET orvane_${dep})
        list(APPEND targets_${scope} orvane_${dep})
      else()
        list(APPEND targets_${scope} ${dep})
      endif()
    endforeach()
  endforeach()
  add_library(orvane_${name} STATIC ${arg_SOURCES})
  target_include_directories(orvane_${name} PUBLIC ${view})
  target_compile_options(orvane_${name} PRIVATE ${ORVANE_WARNINGS} ${ORVANE_HIDDEN})
  target_link_libraries(orvane_${name} PUBLIC ${targets_PUBLIC} PRIVATE ${targets_PRIVATE})
endfunction()

function(orvane_folder_sources out name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

foreach(layer base store aws app vault iam accounts credentials insights)
  orvane_folder_sources(ORVANE_${layer}_SOURCES ${layer})
endforeach()

orvane_layer(base SOURCES ${ORVANE_base_SOURCES}
  PUBLIC Threads::Threads
  PRIVATE OpenSSL::Crypto ICU::uc ICU::i18n)
# The version header is generated once for the whole program; every layer may read it.
target_include_directories(orvane_base PUBLIC ${CMAKE_BINARY_DIR}/generated)

orvane_layer(store SOURCES ${ORVANE_store_SOURCES}
  PUBLIC base PkgConfig::SQLITE3)

orvane_layer(aws SOURCES ${ORVANE_aws_SOURCES}
  PUBLIC base ${ORVANE_PUGIXML_LIBRARY}
  PRIVATE CURL::libcurl OpenSSL::Crypto ICU::uc spdlog::spdlog)

orvane_layer(app SOURCES ${ORVANE_app_SOURCES}
  PUBLIC base store aws
  PRIVATE spdlog::spdlog)

orvane_layer(vault SOURCES ${ORVANE_vault_SOURCES}
  PUBLIC base store app
  PRIVATE PkgConfig::SODIUM ${ORVANE_ARGON2_LIBRARY} OpenSSL::Crypto ICU::uc)

orvane_layer(iam SOURCES ${ORVANE_iam_SOURCES}
  PUBLIC base store aws)

orvane_layer(accounts SOURCES ${ORVANE_accounts_SOURCES}
  PUBLIC base store aws app
  PRIVATE vault)

orvane_layer(credentials SOURCES ${ORVANE_credentials_SOURCES}
  PUBLIC base store app iam accounts
  PRIVATE aws vault OpenSSL::Crypto ICU::uc)

orvane_layer(insights SOURCES ${ORVANE_insights_SOURCES}
  PUBLIC base store aws app
  PRIVATE iam accounts credentials)

# The command registry is one file pair at the top of src/. It is compiled through links in its
# own folder of the build tree: a compiler looks for a quoted include beside the including file
# first, and beside src/command_registry.cpp lies every layer, the desktop included.
set(ORVANE_REGISTRY_VIEW ${CMAKE_BINARY_DIR}/layers/command_registry)
file(MAKE_DIRECTORY ${ORVANE_REGISTRY_VIEW})
foreach(file command_registry.hpp command_registry.cpp)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${file} ${ORVANE_REGISTRY_VIEW}/${file} SYMBOLIC)
endforeach()
orvane_layer(command_registry SOURCES ${ORVANE_REGISTRY_VIEW}/command_registry.cpp
  PUBLIC base app
  PRIVATE store vault accounts credentials insights)

# Every layer below the desktop: what the command driver, the tests, the benchmarks and the fuzz
# targets run, exactly as the application does.
add_library(orvane_core INTERFACE)
target_link_libraries(orvane_core INTERFACE
  orvane_base orvane_store orvane_aws orvane_app orvane_vault orvane_iam orvane_accounts
  orvane_credentials orvane_insights orvane_command_registry)

# g++ 12 at -O3 (Release) reports -Wmaybe-uninitialized on the AppError moved out of a Result
# just checked to hold one (ORVANE_TRY_ASSIGN in account_create): a false positive of that
# compiler, which the -O2 build and clang do not report. Off for this file in that build only.
set_source_files_properties(src/accounts/accounts_commands.cpp PROPERTIES COMPILE_OPTIONS
  "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release>>:-Wno-maybe-uninitialized>")
