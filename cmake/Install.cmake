# Install rules: the shared library (with its versioned SONAME), the public header, qzpc, a
# CMake package (find_package(QZPointCloud) gives QZPointCloud::QZPointCloudLib), a
# pkg-config file (QZPointCloudLib.pc), and the README with the reference pages of docs/.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QZ_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QZPointCloud)

# The header directory as the build tree and as an installation see it.
set_property(TARGET QZPointCloudLib PROPERTY INTERFACE_INCLUDE_DIRECTORIES
             $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS QZPointCloudLib EXPORT QZPointCloudTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/QZPointCloudLib.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET qzpc)
  install(TARGETS qzpc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The CMake package.
install(EXPORT QZPointCloudTargets NAMESPACE QZPointCloud::
        FILE QZPointCloudTargets.cmake DESTINATION ${QZ_PACKAGE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QZPointCloudConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/QZPointCloudConfig.cmake
                              INSTALL_DESTINATION ${QZ_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QZPointCloudConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QZPointCloudConfig.cmake
              ${CMAKE_BINARY_DIR}/QZPointCloudConfigVersion.cmake
        DESTINATION ${QZ_PACKAGE_DIR})

# The pkg-config file finds the prefix from its own place, so the installation can be moved
# or installed under any --prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QZ_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(QZ_PC_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
  set(QZ_PC_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
else()
  file(RELATIVE_PATH QZ_PC_UP /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" QZ_PC_UP "${QZ_PC_UP}")
  set(QZ_PC_PREFIX "\${pcfiledir}/${QZ_PC_UP}")
  set(QZ_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(QZ_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/QZPointCloudLib.pc.in
               ${CMAKE_BINARY_DIR}/QZPointCloudLib.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/QZPointCloudLib.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
