# Installation: the shared library with its headers (the host interface header among them, as
# the public headers include it), a CMake package with the imported target
# VeskWrapper::veskwrapper, and a pkg-config file. The host library installs itself into the
# same library directory, where the library's run path ($ORIGIN) finds it; vesk installs
# itself with the tools.
include(CMakePackageConfigHelpers)

install(TARGETS veskwrapper LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/VeskWrapper
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/host/include/dtl/dtl.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dtl)

set(VESK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VeskWrapper)
set(VESK_LIBRARY_FILE
    ${CMAKE_SHARED_LIBRARY_PREFIX}veskwrapper${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION_MAJOR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VeskWrapperConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/VeskWrapperConfig.cmake
    INSTALL_DESTINATION ${VESK_PACKAGE_DIR}
    PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VeskWrapperConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VeskWrapperConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/VeskWrapperConfigVersion.cmake
        DESTINATION ${VESK_PACKAGE_DIR})

# The pkg-config file finds the prefix from its own place, so an installed tree can move.
set(VESK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VESK_PKGCONFIG_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${VESK_PKGCONFIG_DIR}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VESK_PKGCONFIG_TO_PREFIX "${VESK_PKGCONFIG_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/veskwrapper.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/veskwrapper.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/veskwrapper.pc DESTINATION ${VESK_PKGCONFIG_DIR})
