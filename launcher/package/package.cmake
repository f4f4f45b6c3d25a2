# The Windows package: Tovu.exe and the "Lizenzen" folder with the licence of every carried work.
# A release is Tovu-win64.zip; a development build, which carries no Microsoft file, makes
# Tovu-dev-win64.zip, so that it never takes the place of a release package in dist/.
if(TOVU_RELEASE)
  set(TOVU_PACKAGE_NAME Tovu-win64)
else()
  set(TOVU_PACKAGE_NAME Tovu-dev-win64)
endif()
if(TOVU_MICROSOFT_TERMS)
  set(microsoft_terms "${TOVU_MICROSOFT_TERMS}")
else()
  set(microsoft_terms "${CMAKE_CURRENT_LIST_DIR}/no-microsoft-files.txt")
endif()

# Name in the package = file, in the order the archive lists them.
set(licences
  "Tovu-MIT.txt=${CMAKE_SOURCE_DIR}/LICENSE"
  "DM-Sans-OFL.txt=${CMAKE_SOURCE_DIR}/page/assets/font/LICENSE"
  "Lucide-ISC.txt=${CMAKE_SOURCE_DIR}/page/assets/icons/LICENSE"
  "Microsoft-WebView2.txt=${microsoft_terms}")
set(licence_files)
foreach(pair IN LISTS licences)
  string(REGEX REPLACE "^[^=]*=" "" file "${pair}")
  list(APPEND licence_files "${file}")
endforeach()

# A signed release packs the signed copy that ./tovu release made; otherwise the build's own Tovu.exe.
set(TOVU_PACKAGE_EXE "" CACHE FILEPATH "The Tovu.exe to pack; empty: the one this build makes")
if(TOVU_PACKAGE_EXE)
  set(package_exe "${TOVU_PACKAGE_EXE}")
else()
  set(package_exe $<TARGET_FILE:Tovu>)
endif()

set(TOVU_PACKAGE ${CMAKE_CURRENT_BINARY_DIR}/${TOVU_PACKAGE_NAME}.zip)
set(make_package ${CMAKE_CURRENT_LIST_DIR}/make-package)
add_custom_command(OUTPUT ${TOVU_PACKAGE}
  COMMAND ${make_package} ${TOVU_PACKAGE} ${package_exe} ${licences}
  DEPENDS Tovu ${package_exe} ${licence_files} ${make_package}
  COMMENT "Packing ${TOVU_PACKAGE_NAME}.zip")
add_custom_target(tovu_package ALL DEPENDS ${TOVU_PACKAGE})
if(TOVU_DIST_DIR)
  add_custom_command(TARGET tovu_package POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVU_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${TOVU_PACKAGE} ${TOVU_DIST_DIR}/${TOVU_PACKAGE_NAME}.zip)
endif()

# The same inputs give the same bytes, also from a build folder of another name.
add_test(NAME package.ReproducibleFromTheSameInputs
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/tests/reproducible ${CMAKE_CURRENT_BINARY_DIR}/reproducible
          $<TARGET_FILE:Tovu> ${TOVU_PACKAGE} ${CMAKE_SOURCE_DIR}
          -G ${CMAKE_GENERATOR} -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
          -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
          -DTOVU_PAGE_FILE=${TOVU_PAGE_FILE} -DTOVU_BOOTSTRAPPER=${TOVU_BOOTSTRAPPER} -DTOVU_LOADER=${TOVU_LOADER}
          -DTOVU_MICROSOFT_TERMS=${TOVU_MICROSOFT_TERMS} -DTOVU_RELEASE=${TOVU_RELEASE})
set_tests_properties(package.ReproducibleFromTheSameInputs PROPERTIES TIMEOUT 600)

add_test(NAME package.ReleaseInputsAreChecked
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/tests/release-inputs ${CMAKE_CURRENT_BINARY_DIR}/release-inputs
          ${CMAKE_CURRENT_LIST_DIR}/check-release-inputs ${TOVU_SETUP_SIGNED} $<TARGET_FILE:fake_setup>
          $<TARGET_FILE:fake_loader> ${CMAKE_SOURCE_DIR}/LICENSE)

add_test(NAME package.SignedBeforePacking
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/tests/signed-package ${CMAKE_CURRENT_BINARY_DIR}/signed-package
          $<TARGET_FILE:Tovu> ${CMAKE_SOURCE_DIR})
