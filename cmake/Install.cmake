# Install rules: both shared libraries (with their versioned SONAMEs), their headers, qzpc and
# its man page, a CMake package (find_package(QZPointCloud) gives QZPointCloud::QZPointCloudLib
# and QZPointCloud::QZPointCloudWriter), one pkg-config file for each library, and the README
# with the reference pages of docs/.
include(CMakePackageConfigHelpers)

set(QZ_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QZPointCloud)

install(TARGETS QZPointCloudLib QZPointCloudWriter EXPORT QZPointCloudTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/QZPointCloudLib.h
              ${PROJECT_SOURCE_DIR}/include/QZPointCloudWriter.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET qzpc)
  install(TARGETS qzpc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET qzpc_man_page)
  get_target_property(QZ_MAN_PAGE qzpc_man_page QZ_MAN_PAGE)
  install(FILES ${QZ_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The CMake package. Its version file accepts a request for the same major version and a minor
# version up to this one (1.0 and 1.1 from 1.1.0; not 1.2, not 2.0).
install(EXPORT QZPointCloudTargets NAMESPACE QZPointCloud::
        FILE QZPointCloudTargets.cmake DESTINATION ${QZ_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QZPointCloudConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/QZPointCloudConfig.cmake
                              INSTALL_DESTINATION ${QZ_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QZPointCloudConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QZPointCloudConfig.cmake
              ${PROJECT_BINARY_DIR}/QZPointCloudConfigVersion.cmake
        DESTINATION ${QZ_PACKAGE_DIR})

# The pkg-config files find the prefix from their own place, so the installation can be moved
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
foreach(library QZPointCloudLib QZPointCloudWriter)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${library}.pc.in
                 ${PROJECT_BINARY_DIR}/${library}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${library}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
