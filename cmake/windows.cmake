# The Windows build, cross-compiled with MinGW-w64 (cmake/mingw-w64-x86_64.cmake):
# marvok-report.exe needs only DLLs that come with Windows, and the unit tests
# that need no server run under Wine (scripts/test-windows).

# windows.h without its min/max macros and rarely used parts.
target_compile_definitions(marvok_core PUBLIC NOMINMAX WIN32_LEAN_AND_MEAN)
# Winsock, the certificate stores; OpenSSL's static libraries need the same
# and bcrypt for its random numbers.
target_link_libraries(marvok_core PUBLIC ws2_32 crypt32 bcrypt advapi32 user32 ncrypt)
# OpenSSL's allocation macros carry __FILE__: keep this machine's paths out of the .exe.
target_compile_options(marvok_core PUBLIC -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# libcurl and nlohmann-json as scripts/build-windows installs them into the
# prefix: CMake package files of their own (CURLConfig.cmake,
# nlohmann_jsonConfig.cmake), which CMake's FindCURL also prefers. A static
# libcurl needs CURL_STATICLIB wherever curl.h is read (or every call would
# look for a DLL) and the system libraries it calls; its package file names
# them, and they are added here too should CURL::libcurl come from elsewhere.
if(NOT TARGET CURL::libcurl)
  find_package(CURL CONFIG REQUIRED)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_package(nlohmann_json CONFIG REQUIRED)
endif()
get_target_property(MARVOK_CURL_DEFINES CURL::libcurl INTERFACE_COMPILE_DEFINITIONS)
if(NOT "CURL_STATICLIB" IN_LIST MARVOK_CURL_DEFINES)
  set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
endif()
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt advapi32)

if(MARVOK_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  # The unit tests that need neither a server nor POSIX-only test tools, and
  # the tests of the Windows implementations.
  set(MARVOK_WINDOWS_TEST_SOURCES
    src/config/hints_test.cc
    src/config/load_config_test.cc
    src/config/mail_address_test.cc
    src/config/team_reports_config_test.cc
    src/db/display_text_test.cc
    src/db/redact_test.cc
    src/db/sql_param_test.cc
    src/mail/mail_encoding_test.cc
    src/mail/smtp_protocol_test.cc
    src/oauth/winhttp_proxy_test.cc
    src/report/csv_writer_test.cc
    src/report/report_name_test.cc
    src/report/report_test.cc
    src/report/report_workbook_test.cc
    src/report/workbook_cells_test.cc
  )
  file(GLOB MARVOK_WINDOWS_ONLY_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*/*_windows_test.cc)
  add_executable(marvok_tests ${MARVOK_WINDOWS_TEST_SOURCES} ${MARVOK_WINDOWS_ONLY_TESTS}
                 testing/support/report_site.cc testing/support/temp_dir.cc
                 testing/windows/third_party_windows_test.cc)
  target_include_directories(marvok_tests PRIVATE ${PROJECT_SOURCE_DIR}/testing)
  target_link_libraries(marvok_tests PRIVATE marvok_core CURL::libcurl nlohmann_json::nlohmann_json
                                             GTest::gtest GTest::gtest_main)
  target_compile_definitions(marvok_tests PRIVATE MARVOK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

if(MARVOK_TESTS)
  # What the Wine tests need from Windows that Wine's own tools do not offer.
  add_executable(marvok-wine-helper testing/windows/wine_helper.cc)
  target_compile_options(marvok-wine-helper PRIVATE -municode)
  target_link_options(marvok-wine-helper PRIVATE -municode)
  target_link_libraries(marvok-wine-helper PRIVATE crypt32)
endif()

# The program's resources (packaging/windows/marvok-report.rc.in): manifest,
# version from project() and the event source's message table, which windmc
# makes from the .mc file.
enable_language(RC)
find_program(MARVOK_WINDMC NAMES ${MINGW_TRIPLE}-windmc windmc REQUIRED)
set(MARVOK_RC_DIR ${PROJECT_BINARY_DIR}/resources)
set(MARVOK_RC_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/marvok-report.manifest)
set(MARVOK_RC_MESSAGES ${MARVOK_RC_DIR}/MSG00409.bin)
add_custom_command(
  OUTPUT ${MARVOK_RC_MESSAGES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MARVOK_RC_DIR}
  COMMAND ${MARVOK_WINDMC} -r ${MARVOK_RC_DIR} -h ${MARVOK_RC_DIR} ${PROJECT_SOURCE_DIR}/packaging/windows/marvok-report-events.mc
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/marvok-report-events.mc
  VERBATIM)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/marvok-report.rc.in ${MARVOK_RC_DIR}/marvok-report.rc @ONLY)
set_source_files_properties(${MARVOK_RC_DIR}/marvok-report.rc PROPERTIES
  OBJECT_DEPENDS "${MARVOK_RC_MESSAGES};${MARVOK_RC_MANIFEST}")
target_sources(marvok-report PRIVATE ${MARVOK_RC_DIR}/marvok-report.rc ${MARVOK_RC_MESSAGES})

# The linker's map names every archive that went into the program; the bill
# of materials of a release is made from it and checked against it
# (scripts/lib/sbom.py).
target_link_options(marvok-report PRIVATE "-Wl,-Map=${PROJECT_BINARY_DIR}/marvok-report.map")
