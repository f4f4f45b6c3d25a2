# Cross build: Tovu.exe, the Windows tests and their stand-ins.
set(TOVU_PAGE_FILE "" CACHE FILEPATH "The page file Tovu.exe carries (dist/Tovu.html)")
set(TOVU_BOOTSTRAPPER "" CACHE FILEPATH "Microsoft's WebView2 bootstrapper; empty: carry the project's unsigned stand-in")
set(TOVU_LOADER "" CACHE FILEPATH "Microsoft's x64 WebView2Loader.dll, carried by release builds")

if(NOT EXISTS "${TOVU_PAGE_FILE}")
  message(FATAL_ERROR "TOVU_PAGE_FILE '${TOVU_PAGE_FILE}' does not exist: build the page first (./tovu build)")
endif()

set(TOVU_WIN_LINK -static -municode)
set(TOVU_WIN_DEFS UNICODE _UNICODE NOMINMAX)

add_library(tovu_win STATIC win32.cpp pagecopy.cpp loader.cpp resources.cpp webview.cpp runtime_windows.cpp)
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
  target_link_options(${t} PRIVATE ${TOVU_WIN_LINK})
  set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TOVU_STANDINS})
endforeach()

if(TOVU_BOOTSTRAPPER)
  set(TOVU_SETUP_FILE "${TOVU_BOOTSTRAPPER}")
else()
  set(TOVU_SETUP_FILE "${TOVU_STANDINS}/fake_setup.exe")
endif()
set(TOVU_ICON_FILE "${CMAKE_CURRENT_SOURCE_DIR}/tovu.ico")

# Tovu.exe from main.cpp and a resource script; `setup` names the installer it carries.
function(tovu_executable name setup)
  set(TOVU_SETUP_FILE "${setup}")
  configure_file(tovu.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc @ONLY)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}.rc PROPERTIES
    OBJECT_DEPENDS "${TOVU_PAGE_FILE};${setup};${TOVU_ICON_FILE};${CMAKE_CURRENT_SOURCE_DIR}/resource_ids.h")
  add_executable(${name} WIN32 main.cpp ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE tovu_win)
  target_link_options(${name} PRIVATE ${TOVU_WIN_LINK} -mwindows)
  if(NOT TOVU_BOOTSTRAPPER OR NOT setup STREQUAL TOVU_BOOTSTRAPPER)
    add_dependencies(${name} fake_setup)
  endif()
endfunction()

tovu_executable(Tovu "${TOVU_SETUP_FILE}")
add_custom_command(TARGET Tovu POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_SOURCE_DIR}/../dist
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Tovu> ${CMAKE_CURRENT_SOURCE_DIR}/../dist/Tovu.exe)

# The stand-in installer signed by a throwaway test CA: what the tests use to reach the run step.
set(TOVU_SETUP_SIGNED ${TOVU_STANDINS}/fake_setup_signed.exe)
add_custom_command(OUTPUT ${TOVU_SETUP_SIGNED}
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/standins/sign-standin $<TARGET_FILE:fake_setup> ${TOVU_SETUP_SIGNED}
          ${CMAKE_CURRENT_BINARY_DIR}/testca
  DEPENDS fake_setup ${CMAKE_CURRENT_SOURCE_DIR}/tests/standins/sign-standin
  COMMENT "Signing the stand-in installer with a test certificate")
add_custom_target(fake_setup_signed DEPENDS ${TOVU_SETUP_SIGNED})
tovu_executable(TovuSignedSetup "${TOVU_SETUP_SIGNED}")
add_dependencies(TovuSignedSetup fake_setup_signed)

include(tests/windows_tests.cmake)
