# The normal build is compiled and linked with Debian's own flags, as a
# package of the distribution is: dpkg-buildflags with every hardening
# feature (hardening=+all: _FORTIFY_SOURCE, the strong stack protector,
# format checks, relro with bindnow; PIE is the compiler's default). The
# package is made from this build and the suite runs on it. The sanitizer
# and fuzz builds keep their own instrumentation instead (_FORTIFY_SOURCE
# hides the calls the sanitizers watch).
if(NOT ZORA_SANITIZE STREQUAL "" OR ZORA_FUZZ)
  return()
endif()
find_program(ZORA_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT ZORA_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags not found (Debian's dpkg-dev): the programs are built without Debian's "
                  "hardening flags (scripts/install-deps installs it)")
  return()
endif()

function(zora_debian_flags variable out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${ZORA_DPKG_BUILDFLAGS} --get ${variable}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed")
  endif()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

zora_debian_flags(CPPFLAGS ZORA_DEB_CPPFLAGS)
zora_debian_flags(CFLAGS ZORA_DEB_CFLAGS)
zora_debian_flags(CXXFLAGS ZORA_DEB_CXXFLAGS)
zora_debian_flags(LDFLAGS ZORA_DEB_LDFLAGS)
string(APPEND CMAKE_C_FLAGS " ${ZORA_DEB_CPPFLAGS} ${ZORA_DEB_CFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${ZORA_DEB_CPPFLAGS} ${ZORA_DEB_CXXFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${ZORA_DEB_LDFLAGS}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${ZORA_DEB_LDFLAGS}")
string(APPEND CMAKE_MODULE_LINKER_FLAGS " ${ZORA_DEB_LDFLAGS}")
