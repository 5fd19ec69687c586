# Installation and the Debian package.
#
# The programs install themselves to bin/ (wc_program). This file adds the
# manual pages, the README, the sysop tools and the archive-tool stand-ins,
# and sets up CPack so that `cpack -G DEB` in the build directory makes a
# package that installs under /usr.

set(WC_PACKAGE_NAME wcsysop-tools)
set(WC_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${WC_PACKAGE_NAME})

# Manual pages, gzip-compressed as Debian expects, or plain when gzip is missing.
file(GLOB WC_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
find_program(WC_GZIP gzip)
if(WC_GZIP)
  set(wc_man_gz)
  foreach(page IN LISTS WC_MAN_PAGES)
    get_filename_component(name ${page} NAME)
    set(out ${PROJECT_BINARY_DIR}/man/${name}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${WC_GZIP} -9 -n -c ${page} > ${out}
      DEPENDS ${page}
      COMMENT "Compressing manual page ${name}"
      VERBATIM)
    list(APPEND wc_man_gz ${out})
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${wc_man_gz})
  install(FILES ${wc_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${WC_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${WC_DOCDIR})
# Examples for serving telnet callers: a systemd socket unit with its
# service template, and an inetd line.
install(FILES ${PROJECT_SOURCE_DIR}/examples/wcsysop-giftlist.socket
  ${PROJECT_SOURCE_DIR}/examples/wcsysop-giftlist@.service ${PROJECT_SOURCE_DIR}/examples/inetd.conf
  DESTINATION ${WC_DOCDIR}/examples)

# Sysop tools: the sample board generator and the local caller.
foreach(tool IN ITEMS samplebbs localcall)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Stand-ins for the DOS archive tools the viewer door starts. Each is either
# a built target or a script in arctools/ (a trailing .sh is dropped
# on install, since the door finds them by their DOS names; .com and .exe
# are kept). ARJ archives are listed and read by `av`; a file named arj in
# bin/ would clash with the arj package, whose program joins volumes.
foreach(tool IN ITEMS fv av pkxarc pkunzip lharc)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  elseif(EXISTS ${PROJECT_SOURCE_DIR}/arctools/${tool})
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/arctools/${tool} DESTINATION ${CMAKE_INSTALL_BINDIR})
  elseif(EXISTS ${PROJECT_SOURCE_DIR}/arctools/${tool}.sh)
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/arctools/${tool}.sh
      DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${tool})
  else()
    foreach(ext IN ITEMS com exe)
      if(EXISTS ${PROJECT_SOURCE_DIR}/arctools/${tool}.${ext})
        install(PROGRAMS ${PROJECT_SOURCE_DIR}/arctools/${tool}.${ext}
          DESTINATION ${CMAKE_INSTALL_BINDIR})
      endif()
    endforeach()
  endif()
endforeach()

# The Debian package.
set(CPACK_PACKAGE_NAME ${WC_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "wcsysop")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "wcsysop maintainers <maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sysop utilities for a DOS bulletin board hosted on Linux")
set(CPACK_PACKAGE_DESCRIPTION
  "Eight console programs for the operator of a DOS bulletin board whose data\n\
lives in a Linux directory: a downloadable file list and its web page, reports of missing,\n\
uncatalogued and rarely downloaded files, a membership expiry report, two\n\
doors (an archive viewer and an uploads list) and a floppy readiness check.\n\
The programs read the board's binary files and never write them.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared-library dependencies come from dpkg-shlibdeps when it is there
# (CPack needs both dpkg-shlibdeps and file for that); the archive tools the
# stand-ins run are listed by hand.
find_program(WC_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(WC_FILE file)
set(wc_deb_depends "unar, arj, unzip, nomarch, 7zip, lhasa")
if(WC_DPKG_SHLIBDEPS AND WC_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(PREPEND wc_deb_depends "libc6, libstdc++6, libgcc-s1, libtinfo6, ")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS ${wc_deb_depends})
set(CPACK_GENERATOR DEB)
include(CPack)
