# cmake -DCHECK=destdir|deb -DBUILD_DIR=... -DSOURCE_DIR=... -DSCRATCH_DIR=...
#       -DDESKTOP_FILE_VALIDATE=... -DDPKG_DEB=... -DEXPECT_DIALOG=0|1
#       -DEXPECT_VIRTUAL_THROTTLE=0|1 -DEXPECT_CLI=0|1 -DLINTIAN=... -DAPPSTREAMCLI=... -DVERSION=...
#       -P check_install.cmake
#
# destdir: `cmake --install BUILD_DIR --prefix /usr` with DESTDIR=SCRATCH_DIR/root, then checks
#          every installed file, runs desktop-file-validate, appstreamcli validate and the
#          installed talvek-cli.
# deb:     builds the Debian package with CPack, checks that it holds the same files and that
#          lintian finds no error in it.

cmake_minimum_required(VERSION 3.25)

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "install check: ${text}")
endfunction()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        string(JOIN " " command ${ARGN})
        fail("'${command}' failed (${result}):\n${out}${err}")
    endif()
    set(RUN_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

# The files an install under /usr must give, relative to the root.
set(expected_files
    usr/lib/udev/rules.d/70-talvek-throttle.rules
    usr/share/applications/talvek-calibration.desktop
    usr/share/doc/talvek-calibration/changelog.Debian.gz
    usr/share/doc/talvek-calibration/copyright
    usr/share/doc/talvek-calibration/examples/talvek_calibration.txt
    usr/share/metainfo/invalid.talvek.calibration.metainfo.xml
    usr/share/man/man1/talvek-cli.1.gz
    usr/share/man/man1/talvek-virtual-throttle.1.gz)
set(man_pages talvek-cli talvek-virtual-throttle)
set(expected_programs)
if(EXPECT_CLI)
    list(APPEND expected_programs usr/bin/talvek-cli)
endif()
if(EXPECT_VIRTUAL_THROTTLE)
    list(APPEND expected_programs usr/bin/talvek-virtual-throttle)
endif()
if(EXPECT_DIALOG)
    list(APPEND expected_programs usr/bin/TalvekCalibration)
    list(APPEND expected_files usr/share/man/man1/TalvekCalibration.1.gz)
    list(APPEND man_pages TalvekCalibration)
endif()
foreach(size 16 32 48)
    if(EXISTS ${SOURCE_DIR}/res/icons/talvek-calibration-${size}.png)
        list(APPEND expected_files
             usr/share/icons/hicolor/${size}x${size}/apps/talvek-calibration.png)
    endif()
endforeach()
set(all_expected ${expected_files} ${expected_programs})
list(SORT all_expected)

file(REMOVE_RECURSE ${SCRATCH_DIR})
file(MAKE_DIRECTORY ${SCRATCH_DIR})

if(CHECK STREQUAL "destdir")
    set(root ${SCRATCH_DIR}/root)
    run(${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${BUILD_DIR}
        --prefix /usr)

    # Exactly the expected files, and nothing outside /usr.
    file(GLOB_RECURSE installed RELATIVE ${root} ${root}/*)
    list(SORT installed)
    if(NOT installed STREQUAL all_expected)
        fail("installed files differ.\n  got:      ${installed}\n  expected: ${all_expected}")
    endif()

    foreach(program ${expected_programs})
        execute_process(COMMAND test -x ${root}/${program} RESULT_VARIABLE not_executable)
        if(not_executable)
            fail("${program} is not executable")
        endif()
    endforeach()

    file(READ ${root}/usr/lib/udev/rules.d/70-talvek-throttle.rules rule)
    foreach(part [[SUBSYSTEM=="hidraw"]] [[ATTRS{idVendor}=="1209"]]
                 [[ATTRS{idProduct}=="0001"]] [[TAG+="uaccess"]])
        string(FIND "${rule}" "${part}" at)
        if(at EQUAL -1)
            fail("the udev rule lacks ${part}")
        endif()
    endforeach()

    set(desktop ${root}/usr/share/applications/talvek-calibration.desktop)
    if(NOT DESKTOP_FILE_VALIDATE)
        fail("desktop-file-validate is missing; install desktop-file-utils "
             "(scripts/setup-deps.sh)")
    endif()
    run(${DESKTOP_FILE_VALIDATE} ${desktop})
    file(STRINGS ${desktop} exec_line REGEX "^Exec=")
    file(STRINGS ${desktop} icon_line REGEX "^Icon=")
    if(NOT exec_line STREQUAL "Exec=TalvekCalibration")
        fail("the desktop entry starts '${exec_line}', not the installed dialog")
    endif()
    if(NOT icon_line STREQUAL "Icon=talvek-calibration")
        fail("the desktop entry names the icon '${icon_line}'")
    endif()

    # The AppStream file: valid (offline: its screenshots' addresses are not fetched), for
    # the desktop entry installed beside it, and for the throttle the udev rule matches.
    set(metainfo ${root}/usr/share/metainfo/invalid.talvek.calibration.metainfo.xml)
    if(NOT APPSTREAMCLI)
        fail("appstreamcli is missing; install appstream (scripts/setup-deps.sh)")
    endif()
    run(${APPSTREAMCLI} validate --no-net ${metainfo})
    file(READ ${metainfo} component)
    foreach(part "<launchable type=\"desktop-id\">talvek-calibration.desktop</launchable>"
                 "<modalias>usb:v1209p0001d*</modalias>" "<project_license>MIT</project_license>"
                 "<content_rating type=\"oars-1.1\"/>" "<release version=\"${VERSION}\"")
        string(FIND "${component}" "${part}" at)
        if(at EQUAL -1)
            fail("the AppStream file lacks ${part}")
        endif()
    endforeach()

    # The example is the sample itself, byte for byte.
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
        ${root}/usr/share/doc/talvek-calibration/examples/talvek_calibration.txt
        ${SOURCE_DIR}/dist/talvek_calibration.txt RESULT_VARIABLE differs)
    if(differs)
        fail("the installed example is not dist/talvek_calibration.txt")
    endif()

    foreach(page ${man_pages})
        run(gzip -dc ${root}/usr/share/man/man1/${page}.1.gz)
        string(TOUPPER "${page}" upper)
        if(NOT RUN_OUTPUT MATCHES "^\\.TH ${upper} 1 ")
            fail("${page}.1.gz does not start with its .TH line")
        endif()
    endforeach()

    if(EXPECT_CLI)
        run(${root}/usr/bin/talvek-cli --version)
        if(NOT RUN_OUTPUT MATCHES "^talvek-cli [0-9]+\\.[0-9]+\\.[0-9]+\n$")
            fail("the installed talvek-cli --version printed '${RUN_OUTPUT}'")
        endif()
    endif()
elseif(CHECK STREQUAL "deb")
    if(NOT DPKG_DEB)
        fail("dpkg-deb is missing; it comes with dpkg")
    endif()
    run(cpack --config ${BUILD_DIR}/CPackConfig.cmake -G DEB -B ${SCRATCH_DIR})
    file(GLOB packages ${SCRATCH_DIR}/*.deb)
    list(LENGTH packages count)
    if(NOT count EQUAL 1)
        fail("expected one .deb in ${SCRATCH_DIR}, found ${count}")
    endif()
    run(${DPKG_DEB} --field ${packages} Package)
    if(NOT RUN_OUTPUT STREQUAL "talvek-calibration\n")
        fail("the package is named '${RUN_OUTPUT}'")
    endif()
    run(${DPKG_DEB} --contents ${packages})
    string(REGEX MATCHALL "\\./[^\n]*[^/\n]\n" entries "${RUN_OUTPUT}")
    set(packaged)
    foreach(entry ${entries})
        string(REGEX REPLACE "^\\./(.*)\n$" "\\1" entry "${entry}")
        list(APPEND packaged ${entry})
    endforeach()
    list(SORT packaged)
    if(NOT packaged STREQUAL all_expected)
        fail("the package's files differ.\n  got:      ${packaged}\n  expected: ${all_expected}")
    endif()
    run(${DPKG_DEB} --info ${packages})
    if(NOT RUN_OUTPUT MATCHES "postinst")
        fail("the package has no postinst to reload the udev rules")
    endif()
    if(NOT LINTIAN)
        fail("lintian is missing; install it (scripts/setup-deps.sh)")
    endif()
    execute_process(COMMAND ${LINTIAN} --fail-on error ${packages}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        fail("lintian finds errors in the package (${result}):\n${out}${err}")
    endif()
    message(STATUS "lintian:\n${out}")
else()
    fail("CHECK must be destdir or deb, not '${CHECK}'")
endif()
message(STATUS "install check ${CHECK}: ${all_expected}")
