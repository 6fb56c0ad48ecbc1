# The Windows installer (NSIS, with a Start menu entry) and a zip of the same files, from the
# install rules: each program that installs itself under bin/ is in both. Make them with
#   cpack --config <build>/CPackConfig.cmake        (both generators)
set(CPACK_PACKAGE_NAME "TalvekCalibration")
set(CPACK_PACKAGE_VENDOR "Dravomek")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Calibration tool for the Corvix Ostrel throttle")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Talvek Calibration")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
    # The 64-bit programs' installer is a 64-bit program too: it writes its uninstall entry
    # into the registry's 64-bit view, where Windows lists 64-bit programs, and it runs where
    # only 64-bit Wine does. The 32-bit one stays 32-bit, to start on every Windows.
    set(CPACK_NSIS_DEFINES "  Target amd64-unicode")
else()
    set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_STRIP_FILES ON)

# The texts that go with the programs, with Windows line ends (Notepad before Windows 10 and
# the installer's licence page show a file with bare line feeds as one long line). The
# sources keep Unix line ends; the copies are made whenever CMake runs.
set(talvek_windows_texts
    ${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt
    ${CMAKE_CURRENT_SOURCE_DIR}/windows/README.txt README.txt
    ${CMAKE_CURRENT_SOURCE_DIR}/windows/THIRD-PARTY-NOTICES.txt THIRD-PARTY-NOTICES.txt
    # The example defaults file, under a name the tool never reads as the defaults file.
    ${CMAKE_CURRENT_SOURCE_DIR}/talvek_calibration.txt talvek_calibration.example.txt)
set(talvek_windows_text_copies)
while(talvek_windows_texts)
    list(POP_FRONT talvek_windows_texts source name)
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/windows/${name})
    file(WRITE ${copy}.new "${text}")
    file(COPY_FILE ${copy}.new ${copy} ONLY_IF_DIFFERENT)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    list(APPEND talvek_windows_text_copies ${copy})
endwhile()
install(FILES ${talvek_windows_text_copies} DESTINATION .)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/windows/LICENSE.txt)

set(CPACK_NSIS_DISPLAY_NAME "Corvix Ostrel Calibration Tool")
set(CPACK_NSIS_PACKAGE_NAME "Corvix Ostrel Calibration Tool")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/res/TalvekCalibration.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/res/TalvekCalibration.ico)
# The pages' own pictures, drawn by tools/resgen at the sizes Modern UI shows them.
set(CPACK_NSIS_MUI_HEADERIMAGE ${PROJECT_SOURCE_DIR}/res/installer/header.bmp)
set(CPACK_NSIS_MUI_WELCOMEFINISHPAGE_BITMAP ${PROJECT_SOURCE_DIR}/res/installer/welcome.bmp)
set(CPACK_NSIS_MUI_UNWELCOMEFINISHPAGE_BITMAP ${PROJECT_SOURCE_DIR}/res/installer/welcome.bmp)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# CPack's uninstaller removes the tool's key under the vendor's and leaves the vendor's own,
# empty, behind; removed here unless another of the vendor's programs keeps something there.
# CPack writes the text into its configuration file as it is, inside quotes: hence \\ and \".
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [[
  DeleteRegKey SHCTX \"Software\\Dravomek\\Talvek Calibration\"
  DeleteRegKey /ifempty SHCTX \"Software\\Dravomek\"]])
set(CPACK_NSIS_CONTACT "calibration@talvek.invalid")
# The Start menu entry opens the dialog; talvek-cli is for a console and has none. The
# finish page offers to start the dialog, and Add/Remove programs shows its icon.
if(TARGET TalvekCalibration)
    set(CPACK_PACKAGE_EXECUTABLES "TalvekCalibration" "Corvix Ostrel Calibration Tool")
    set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\TalvekCalibration.exe")
    set(CPACK_NSIS_MUI_FINISHPAGE_RUN "TalvekCalibration.exe")
endif()
include(CPack)
