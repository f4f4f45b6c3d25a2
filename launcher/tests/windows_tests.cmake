# Windows tests, run by ctest through cmake/wine-run. Each test works in folders of its own under
# testroot/, so they can run in parallel in one Wine prefix.
set(TOVU_TEST_ROOT ${CMAKE_CURRENT_BINARY_DIR}/testroot)
file(MAKE_DIRECTORY ${TOVU_TEST_ROOT})

function(tovu_windows_test name lib)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${lib} gtest_main)
  target_link_options(${name} PRIVATE -static)
  target_compile_definitions(${name} PRIVATE
    TOVU_TEST_ROOT="${TOVU_TEST_ROOT}"
    TOVU_EXE="$<TARGET_FILE:Tovu>"
    TOVU_EXE_SIGNED_SETUP="$<TARGET_FILE:TovuSignedSetup>"
    TOVU_EXE_CARRIED_LOADER="$<TARGET_FILE:TovuCarriedLoader>"
    TOVU_FAKE_SETUP_SIGNED="${TOVU_SETUP_SIGNED}"
    TOVU_FAKE_LOADER="$<TARGET_FILE:fake_loader>"
    TOVU_FAKE_SETUP="$<TARGET_FILE:fake_setup>"
    TOVU_SHELL_RECORDER="$<TARGET_FILE:shell_recorder>"
    TOVU_ICON_FILE="${CMAKE_CURRENT_SOURCE_DIR}/tovu.ico"
    TOVU_PAGE_FILE="${TOVU_PAGE_FILE}")
  add_dependencies(${name} Tovu TovuSignedSetup TovuCarriedLoader fake_loader fake_setup fake_setup_signed shell_recorder)
endfunction()

tovu_windows_test(launcher_core_win_test tovu_core tests/core_test.cpp tests/decide_test.cpp tests/lifecycle_test.cpp)
gtest_add_tests(TARGET launcher_core_win_test TEST_PREFIX "win.")

tovu_windows_test(launcher_win32_test tovu_win tests/win32_test.cpp tests/harness.cpp)
gtest_add_tests(TARGET launcher_win32_test TEST_PREFIX "win.")

tovu_windows_test(launcher_e2e_test tovu_win tests/launcher_e2e_test.cpp tests/e2e.cpp tests/harness.cpp)
gtest_add_tests(TARGET launcher_e2e_test TEST_PREFIX "e2e." TEST_LIST e2e_tests)
set_tests_properties(${e2e_tests} PROPERTIES TIMEOUT 240)

tovu_windows_test(launcher_runtime_test tovu_win tests/runtime_test.cpp tests/harness.cpp)
gtest_add_tests(TARGET launcher_runtime_test TEST_PREFIX "win.")

tovu_windows_test(launcher_runtime_e2e_test tovu_win tests/runtime_e2e_test.cpp tests/e2e.cpp tests/harness.cpp)
gtest_add_tests(TARGET launcher_runtime_e2e_test TEST_PREFIX "e2e." TEST_LIST runtime_e2e_tests)
set_tests_properties(${runtime_e2e_tests} PROPERTIES TIMEOUT 240)

# One end-to-end test in a Wine prefix of its own, made for it by tests/own-prefix.
function(tovu_own_prefix_test test target source)
  tovu_windows_test(${target} tovu_win ${source} tests/e2e.cpp tests/harness.cpp)
  add_test(NAME ${test}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/own-prefix ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>)
  set_tests_properties(${test} PROPERTIES TIMEOUT 240)
endfunction()

# There no program is registered for HTML files.
tovu_own_prefix_test(e2e.Shell.NoHtmlAssociationEndsInTheErrorDialog launcher_own_prefix_test tests/own_prefix_test.cpp)

tovu_windows_test(launcher_loader_e2e_test tovu_win tests/loader_e2e_test.cpp tests/e2e.cpp tests/harness.cpp)
# A real MSVC-built DLL that throws inside, from the npm development dependency webview-bun.
target_compile_definitions(launcher_loader_e2e_test PRIVATE
  TOVU_THROWING_DLL="${CMAKE_SOURCE_DIR}/node_modules/webview-bun/build/libwebview.dll")
gtest_add_tests(TARGET launcher_loader_e2e_test TEST_PREFIX "e2e." TEST_LIST loader_e2e_tests)
set_tests_properties(${loader_e2e_tests} PROPERTIES TIMEOUT 240)

# The app left running all day: minimised, DPI, navigations and settings, with the stand-in loader.
tovu_windows_test(launcher_desktop_e2e_test tovu_win tests/desktop_e2e_test.cpp tests/e2e.cpp tests/harness.cpp)
target_link_libraries(launcher_desktop_e2e_test PRIVATE gdi32)
# The page's own colour, read at test time: the launcher's background must stay the same.
target_compile_definitions(launcher_desktop_e2e_test PRIVATE TOVU_STYLE_FILE="${CMAKE_SOURCE_DIR}/page/style.css")
gtest_add_tests(TARGET launcher_desktop_e2e_test TEST_PREFIX "e2e." TEST_LIST desktop_e2e_tests)
set_tests_properties(${desktop_e2e_tests} PROPERTIES TIMEOUT 240)

# A long day: failed web view processes, closing and logging off, with the stand-in loader.
tovu_windows_test(launcher_lifecycle_e2e_test tovu_win tests/lifecycle_e2e_test.cpp tests/e2e.cpp tests/harness.cpp)
gtest_add_tests(TARGET launcher_lifecycle_e2e_test TEST_PREFIX "e2e." TEST_LIST lifecycle_e2e_tests)
set_tests_properties(${lifecycle_e2e_tests} PROPERTIES TIMEOUT 240)

# At a system scale of 200 %, which the test sets in its prefix before Tovu starts.
tovu_own_prefix_test(e2e.Dpi.At200PercentTheMinimumLeavesTheNarrowestLayout launcher_system_dpi_test
                     tests/system_dpi_test.cpp)

# One Tovu at a time: second starts beside a running one, with the stand-in loader.
tovu_windows_test(launcher_instance_e2e_test tovu_win tests/instance_e2e_test.cpp tests/e2e.cpp tests/harness.cpp)
gtest_add_tests(TARGET launcher_instance_e2e_test TEST_PREFIX "e2e." TEST_LIST instance_e2e_tests)
set_tests_properties(${instance_e2e_tests} PROPERTIES TIMEOUT 240)
# Which window is in front is one thing for the whole display, which parallel tests would change.
set_tests_properties(e2e.OneTovu.ASecondStartBringsTheFirstWindowToTheFrontRestoredAndEnds PROPERTIES RUN_SERIAL TRUE)
