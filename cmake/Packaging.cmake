# Installation layout and the Debian package of the suite.
#
# Included from the top CMakeLists before the modules, so that the run-time
# search path below reaches every program and library they define.
#
#   bin/                          mzaman, codewell, mzatool, cmltool, korvane-sim
#   <libdir>/korvane-suite/       libirstore.so, libcapturon.so, libpwhook.so
#                                 (private to the suite: no other program links
#                                 them, so they carry no versioned name)
#   share/applications, share/mime/packages, share/icons/hicolor,
#   share/metainfo, share/man/man1, lib/udev/rules.d
#
# The capture component is registered once for every user of the machine: the
# package's postinst runs the server's own registration (cmltool capture
# register) with KORVANE_REGISTRY naming the machine's classes store,
# KV_MACHINE_REGISTRY, which the component runtime reads for any class the
# user's own store does not register. prerm runs the unregistration.
#
# Man pages (help2man over the programs' --help) and the PNG icons (rsvg-convert
# over the SVGs) are made when those programs are present; scripts/package.sh
# installs them. They are not made in the sanitizer and fuzz builds, whose
# programs are not for installing.

include(GNUInstallDirs)

set(KV_PACKAGE_NAME korvane-suite)
set(KV_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/${KV_PACKAGE_NAME})
# Programs in bin/ find the private libraries relative to themselves, so a
# staged or relocated installation works as the installed one does; the
# libraries find each other beside themselves.
file(RELATIVE_PATH _kv_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${KV_PRIVATE_LIBDIR})
set(CMAKE_INSTALL_RPATH "\$ORIGIN/${_kv_bin_to_lib};\$ORIGIN")
set(KV_MACHINE_REGISTRY "${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/lib/korvane/registry"
    CACHE STRING "The machine's classes store (registrations made at installation)")

# Everything below runs after the modules have defined their targets.
function(kv_packaging)
  set(pkg ${CMAKE_SOURCE_DIR}/packaging)
  set(out ${CMAKE_BINARY_DIR}/packaging)
  file(MAKE_DIRECTORY ${out})
  set(installable ON)
  if(KV_SANITIZE OR KV_FUZZ)
    set(installable OFF)
  endif()

  # --- AppStream metadata, one file per program --------------------------------
  install(FILES ${pkg}/metainfo/org.korvane.mzaman.metainfo.xml ${pkg}/metainfo/org.korvane.codewell.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # --- Icons at the usual sizes, rendered from the scalable ones ---------------
  find_program(KV_RSVG_CONVERT rsvg-convert)
  if(installable AND KV_RSVG_CONVERT)
    set(icons
      "${CMAKE_SOURCE_DIR}/controlmanager/ui/app/resources/icons/mzaman.svg|apps|mzaman"
      "${CMAKE_SOURCE_DIR}/controlmanager/ui/app/resources/icons/mza-document.svg|mimetypes|application-x-korvane-mza"
      "${CMAKE_SOURCE_DIR}/libmanager/app/resources/icons/codewell.svg|apps|codewell"
      "${CMAKE_SOURCE_DIR}/libmanager/app/resources/icons/cml-document.svg|mimetypes|application-x-korvane-cml")
    set(pngs)
    foreach(entry IN LISTS icons)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 svg)
      list(GET entry 1 context)
      list(GET entry 2 name)
      foreach(size 16 22 24 32 48 64 128 256)
        set(png ${out}/icons/${size}x${size}/${context}/${name}.png)
        add_custom_command(OUTPUT ${png}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/icons/${size}x${size}/${context}
          COMMAND ${KV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
          DEPENDS ${svg} VERBATIM)
        list(APPEND pngs ${png})
      endforeach()
    endforeach()
    add_custom_target(kv_icons ALL DEPENDS ${pngs})
    install(DIRECTORY ${out}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  elseif(installable)
    message(STATUS "rsvg-convert not found: only the scalable icons will be installed")
  endif()

  # --- Man pages of the programs, from their --help ----------------------------
  find_program(KV_HELP2MAN help2man)
  find_program(KV_GZIP gzip)
  if(installable AND KV_HELP2MAN AND KV_GZIP)
    set(pages
      "mzatool|designs, builds and transfers the programs of whole-house audio devices"
      "cmltool|edits the infrared command libraries of whole-house audio systems"
      "korvane-sim|simulated controller, keypad, serial device and capture units for testing"
      "mzaman|system designer of whole-house audio installations"
      "codewell|editor of the infrared command libraries of whole-house audio systems")
    set(manpages)
    foreach(entry IN LISTS pages)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 tool)
      list(GET entry 1 summary)
      set(page ${out}/man/${tool}.1)
      # The programs run with a settings store and a runtime folder of their
      # own, so that making the pages never touches the builder's, and the
      # two windowed ones on the offscreen platform.
      add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/man
        COMMAND ${CMAKE_COMMAND} -E env KORVANE_REGISTRY=${out}/man/registry
                KORVANE_RUNTIME_DIR=${out}/man/run QT_QPA_PLATFORM=offscreen
                ${KV_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
                --name=${summary} --section=1 --include=${pkg}/man/${tool}.h2m
                --output=${page} $<TARGET_FILE:${tool}>
        COMMAND ${KV_GZIP} -9nf ${page}
        DEPENDS ${tool} ${pkg}/man/${tool}.h2m VERBATIM)
      list(APPEND manpages ${page}.gz)
    endforeach()
    add_custom_target(kv_manpages ALL DEPENDS ${manpages})
    install(FILES ${manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  elseif(installable)
    message(STATUS "help2man not found: the man pages will not be made")
  endif()

  # --- Package documents -------------------------------------------------------
  set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${KV_PACKAGE_NAME})
  install(FILES ${pkg}/debian/copyright DESTINATION ${docdir})
  if(installable AND KV_GZIP)
    add_custom_command(OUTPUT ${out}/changelog.Debian.gz
      COMMAND ${KV_GZIP} -9nc ${pkg}/debian/changelog > ${out}/changelog.Debian.gz
      DEPENDS ${pkg}/debian/changelog VERBATIM)
    add_custom_target(kv_changelog ALL DEPENDS ${out}/changelog.Debian.gz)
    install(FILES ${out}/changelog.Debian.gz DESTINATION ${docdir})
  endif()

  # --- The Debian package ------------------------------------------------------
  configure_file(${pkg}/debian/postinst.in ${out}/postinst @ONLY)
  configure_file(${pkg}/debian/prerm.in ${out}/prerm @ONLY)
  configure_file(${pkg}/debian/postrm.in ${out}/postrm @ONLY)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME ${KV_PACKAGE_NAME})
  set(CPACK_PACKAGE_VENDOR "Korvane")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "Korvane suite developers <suite@korvane.org>")
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "design and transfer tools for Korvane whole-house audio systems")
  # The long description as paragraphs; CPack indents it and marks the empty
  # lines for the control file.
  set(CPACK_PACKAGE_DESCRIPTION
"Installers of a Korvane whole-house audio system design the programs of its
MZA1 multi-zone controllers and K2210 wall keypads with these programs: zones,
sources, tuner presets and keypad buttons carrying macros of IR codes, RS-232
strings and controller commands. The suite keeps a house in a system file
(.mza), compiles it into the controller's memory image and sends it to the
units over USB or serial links, reads programs back, reports which units are
out of date and updates their firmware.

It also edits the infrared command libraries (.cml) the macros draw their
codes from, and learns new codes from capture hardware.

Included: the system designer mzaman, the library editor codewell, the
command-line tools mzatool and cmltool, and the device simulator korvane-sim.")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The suite's own libraries are in the package itself.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
      ${CMAKE_BINARY_DIR}/irstore ${CMAKE_BINARY_DIR}/hook ${CMAKE_BINARY_DIR}/capture)
  # Loaded at run time rather than linked, so dpkg-shlibdeps cannot see them:
  # Qt's platform plugins, without which neither program opens a window.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, xdg-utils")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${out}/postinst ${out}/prerm ${out}/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  include(CPack)
endfunction()
