# Every library is the sources of its folder (tests excluded), so adding a file
# to a folder never needs an edit here. Tests stand beside the code as
# name_test.cpp and are gathered into one test program per library.

set(ZORA_WARNINGS -Wall -Wextra -Werror)
if(ZORA_SANITIZE)
  # Sanitizer instrumentation makes g++ 12 report maybe-uninitialized inside
  # the standard library (<regex>, <functional>); those are not our faults.
  list(APPEND ZORA_WARNINGS -Wno-maybe-uninitialized)
endif()
# What finds code nothing uses: constants, private fields, member functions
# of classes local to one file. The engine, platform and admin folders add
# these to their warnings; g++ knows only the first, clang all three.
# g++'s bare -Wunused-const-variable also counts every header constant a
# unit does not happen to use; level 1 keeps to the unit's own.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(ZORA_DEAD_CODE_WARNINGS -Wunused-const-variable -Wunused-private-field -Wunused-member-function)
else()
  set(ZORA_DEAD_CODE_WARNINGS -Wunused-const-variable=1)
endif()
if(ZORA_FUZZ)
  # The fuzz build is clang's; warnings are policed by the g++ build, and
  # clang has a few of its own (a CConfUnit item deleted as itself, whose
  # base destructor is protected on purpose; constants kept for later).
  list(APPEND ZORA_WARNINGS -Wno-error)
endif()

# zora_library(NAME DIRS dir... [LIBS lib...] [RECURSE] [QT])
# QT: the folder holds Qt classes (moc, Designer forms); its tests run under a
# QApplication on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
function(zora_library name)
  cmake_parse_arguments(ARG "RECURSE;QT" "" "DIRS;LIBS" ${ARGN})
  set(sources "")
  set(tests "")
  foreach(dir IN LISTS ARG_DIRS)
    if(ARG_RECURSE)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    else()
      file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    endif()
    foreach(file IN LISTS found)
      if(file MATCHES "_test\\.cpp$")
        list(APPEND tests ${file})
      elseif(file MATCHES "_main\\.cpp$")
        # program entry points are built by their own targets
      else()
        list(APPEND sources ${file})
      endif()
    endforeach()
  endforeach()

  if(sources)
    add_library(${name} STATIC ${sources})
    target_compile_options(${name} PRIVATE ${ZORA_WARNINGS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    if(ARG_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()

  if(tests AND ZORA_WITH_TESTS)
    add_executable(${name}_tests ${tests})
    target_compile_options(${name}_tests PRIVATE ${ZORA_WARNINGS})
    if(ARG_QT)
      set_target_properties(${name}_tests PROPERTIES AUTOMOC ON AUTOUIC ON)
      target_link_libraries(${name}_tests PRIVATE ${name} zora_qt_testing GTest::gmock GTest::gtest)
    else()
      target_link_libraries(${name}_tests PRIVATE ${name} zora_testing GTest::gmock GTest::gtest)
    endif()
    gtest_discover_tests(${name}_tests
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()
