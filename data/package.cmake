# The Debian package, built by scripts/package with CPack: the three programs, the menu entry,
# the icons, the metainfo, the manual pages, the copyright file and the change log.

set(VOREL_MAINTAINER "Vorel developers <vorel@example.org>" CACHE STRING
    "maintainer of the Debian package, a name and an address")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${VOREL_MAKER_LINE}")
set(CPACK_PACKAGE_CONTACT "${VOREL_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drive a thermal ticket printer over a serial line")
# CPack puts the summary above it as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Vorel is a technician's desktop tool for thermal ticket printers that take
the FGL command language on an RS-232 line. It lists the serial ports of the
machine, connects by hand or finds the printer by trying every port at every
baud rate, and shows the printer's serial number, firmware and free user
memory. It sends typed FGL commands once or repeated, shows the printer's
status reports as plain messages, uploads TrueType fonts and PCX logos into
the printer's user memory and deletes them again.

The package also holds vorelctl, the same without a window for scripts,
remote shells and many printers at once, and vorel-printer-sim, a simulated
printer on a pseudo-terminal for trying Vorel without hardware and for
training.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VOREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VOREL_HOMEPAGE}")
# Library dependencies as dpkg-shlibdeps finds them in the programs; the window also needs a
# Qt platform plugin (loaded at run time, so no library dependency shows it) and the font the
# window is drawn for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
# Folders of the package as Debian wants them, whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
