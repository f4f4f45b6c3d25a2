# Cross build: Tovu.exe, the Windows tests and their stand-ins, and the Windows package.
set(TOVU_PAGE_FILE "" CACHE FILEPATH "The page file Tovu.exe carries (dist/Tovu.html)")
set(TOVU_BOOTSTRAPPER "" CACHE FILEPATH "Microsoft's WebView2 bootstrapper; empty: carry the project's unsigned stand-in")
set(TOVU_LOADER "" CACHE FILEPATH "Microsoft's x64 WebView2Loader.dll, carried by release builds")
set(TOVU_MICROSOFT_TERMS "" CACHE FILEPATH "Microsoft's licence terms for the bootstrapper and the loader")
option(TOVU_RELEASE "Build the release package: Microsoft's files and their terms are required" OFF)
set(TOVU_DIST_DIR "${CMAKE_SOURCE_DIR}/dist" CACHE PATH "Where the build puts its products; empty: nowhere")

if(NOT EXISTS "${TOVU_PAGE_FILE}")
  message(FATAL_ERROR "TOVU_PAGE_FILE '${TOVU_PAGE_FILE}' does not exist: build the page first (./tovu build)")
endif()
foreach(input TOVU_BOOTSTRAPPER TOVU_LOADER TOVU_MICROSOFT_TERMS)
  if(TOVU_RELEASE AND NOT ${input})
    message(FATAL_ERROR "a release build needs ${input}")
  endif()
  if(${input} AND NOT EXISTS "${${input}}")
    message(FATAL_ERROR "${input} '${${input}}' does not exist")
  endif()
endforeach()
if((TOVU_BOOTSTRAPPER OR TOVU_LOADER) AND NOT TOVU_MICROSOFT_TERMS)
  message(FATAL_ERROR "a build that carries Microsoft's files must carry their terms too (TOVU_MICROSOFT_TERMS)")
endif()

set(TOVU_WIN_LINK -static -municode)
# No time stamps in the images: the same inputs give the same bytes.
set(TOVU_WIN_REPRODUCIBLE -Wl,--no-insert-timestamp -s)
set(TOVU_WIN_DEFS UNICODE _UNICODE NOMINMAX)

add_library(tovu_win STATIC win32.cpp instance.cpp pagecopy.cpp loader.cpp resources.cpp webview.cpp runtime_windows.cpp)
target_compile_definitions(tovu_win PUBLIC ${TOVU_WIN_DEFS})
target_compile_definitions(tovu_core PUBLIC ${TOVU_WIN_DEFS})
target_link_libraries(tovu_win PUBLIC tovu_core ole32 shell32 user32 uuid)

# Stand-ins the tests run against; the stand-in installer is also what a development build carries.
set(TOVU_STANDINS ${CMAKE_CURRENT_BINARY_DIR}/standins)
add_executable(fake_setup WIN32 tests/standins/fake_setup.cpp)
add_executable(shell_recorder WIN32 tests/standins/shell_recorder.cpp)
add_library(fake_loader SHARED tests/standins/fake_loader.cpp)
target_include_directories(fake_loader PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(fake_loader PRIVATE ole32 uuid)
set_target_properties(fake_loader PROPERTIES OUTPUT_NAME WebView2Loader PREFIX "")
foreach(t fake_setup shell_recorder fake_loader)
  target_compile_definitions(${t} PRIVATE ${TOVU_WIN_DEFS})
  target_link_options(${t} PRIVATE ${TOVU_WIN_LINK} ${TOVU_WIN_REPRODUCIBLE})
  set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TOVU_STANDINS})
endforeach()

if(TOVU_BOOTSTRAPPER)
  set(TOVU_SETUP_FILE "${TOVU_BOOTSTRAPPER}")
else()
  set(TOVU_SETUP_FILE "${TOVU_STANDINS}/fake_setup.exe")
endif()
set(TOVU_FAKE_LOADER_FILE "${TOVU_STANDINS}/WebView2Loader.dll")

# The icon's images as raw resources, so that they get the ids 2..7 under group 1.
set(TOVU_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icon)
set(TOVU_ICON_RC ${TOVU_ICON_DIR}/icon.rc)
set(TOVU_ICOSPLIT ${CMAKE_SOURCE_DIR}/tools/iconmake/icosplit)
add_custom_command(OUTPUT ${TOVU_ICON_RC}
  COMMAND ${TOVU_ICOSPLIT} ${CMAKE_CURRENT_SOURCE_DIR}/tovu.ico 1 2 ${TOVU_ICON_DIR}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tovu.ico ${TOVU_ICOSPLIT}
  COMMENT "Splitting the app icon into its resources")
add_custom_target(tovu_icon DEPENDS ${TOVU_ICON_RC})

# Tovu.exe from main.cpp and a resource script: `setup` names the installer it carries, `loader`
# the loader copy (empty: none).
function(tovu_executable name setup loader)
  set(TOVU_SETUP_FILE "${setup}")
  if(loader)
    set(TOVU_LOADER_LINE "TOVU_LOADER RCDATA \"${loader}\"")
  else()
    set(TOVU_LOADER_LINE "")
  endif()
  configure_file(tovu.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc @ONLY)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}.rc PROPERTIES
    OBJECT_DEPENDS "${TOVU_PAGE_FILE};${setup};${loader};${TOVU_ICON_RC};${CMAKE_CURRENT_SOURCE_DIR}/resource_ids.h")
  add_executable(${name} WIN32 main.cpp ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE tovu_win)
  target_link_options(${name} PRIVATE ${TOVU_WIN_LINK} ${TOVU_WIN_REPRODUCIBLE} -mwindows)
  add_dependencies(${name} tovu_icon)
  if(setup STREQUAL "${TOVU_STANDINS}/fake_setup.exe")
    add_dependencies(${name} fake_setup)
  endif()
  if(loader STREQUAL TOVU_FAKE_LOADER_FILE)
    add_dependencies(${name} fake_loader)
  endif()
endfunction()

tovu_executable(Tovu "${TOVU_SETUP_FILE}" "${TOVU_LOADER}")
if(TOVU_DIST_DIR AND NOT TOVU_RELEASE)
  add_custom_command(TARGET Tovu POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVU_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Tovu> ${TOVU_DIST_DIR}/Tovu.exe)
endif()

# The stand-in installer signed by a throwaway test CA: what the tests use to reach the run step.
set(TOVU_SETUP_SIGNED ${TOVU_STANDINS}/fake_setup_signed.exe)
add_custom_command(OUTPUT ${TOVU_SETUP_SIGNED}
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/standins/sign-standin $<TARGET_FILE:fake_setup> ${TOVU_SETUP_SIGNED}
          ${CMAKE_CURRENT_BINARY_DIR}/testca
  DEPENDS fake_setup ${CMAKE_CURRENT_SOURCE_DIR}/tests/standins/sign-standin
  COMMENT "Signing the stand-in installer with a test certificate")
add_custom_target(fake_setup_signed DEPENDS ${TOVU_SETUP_SIGNED})
tovu_executable(TovuSignedSetup "${TOVU_SETUP_SIGNED}" "")
add_dependencies(TovuSignedSetup fake_setup_signed)
# The tests' fake loader carried inside, as a release carries Microsoft's.
tovu_executable(TovuCarriedLoader "${TOVU_SETUP_FILE}" "${TOVU_FAKE_LOADER_FILE}")

# The page copy benchmark: the launcher's own page copy, carrying the page as Tovu.exe does.
# bench/run builds this target and runs it under Wine.
set(TOVU_BENCH_RC ${CMAKE_CURRENT_BINARY_DIR}/pagecopy_bench.rc)
file(CONFIGURE OUTPUT ${TOVU_BENCH_RC} CONTENT "#include \"resource_ids.h\"\nTOVU_PAGE RCDATA \"${TOVU_PAGE_FILE}\"\n")
set_source_files_properties(${TOVU_BENCH_RC} PROPERTIES
  OBJECT_DEPENDS "${TOVU_PAGE_FILE};${CMAKE_CURRENT_SOURCE_DIR}/resource_ids.h")
add_executable(pagecopy_bench ${CMAKE_SOURCE_DIR}/bench/pagecopy_bench.cpp ${TOVU_BENCH_RC})
target_include_directories(pagecopy_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pagecopy_bench PRIVATE tovu_win)
target_link_options(pagecopy_bench PRIVATE -static)
set_target_properties(pagecopy_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

include(package/package.cmake)
include(tests/windows_tests.cmake)
