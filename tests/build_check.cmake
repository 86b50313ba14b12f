# Checks the engine program as built; run by ctest with cmake -P.
#   ENGINE   the program          OBJDUMP  the objdump for its format
#   RUNNER   what starts it (wine for Windows builds), may be empty
#   POPCNT   ON when it was asked to use the population-count instruction
#   WORD_SIZE  "64-bit" or "32-bit"
#   COMPILER  for banner: the compiler's name and major version, "g++ 12" or "clang++ 14"
#   CHECK    popcnt | banner | dlls | bench | install | package | docdir | profile
#   SIGNATURE  for bench and package: the node total it must print
#   BUILD_DIR, INSTALL_DIR  for install: the build tree, and a folder to install it into
#   VERSION  for install: the version the man page must name
#   BUILD_DIR, CPACK, PACKAGE, ENDING, SCRATCH  for package: the build tree, cpack, the archive's
#            name and its ending (.tar.gz, .zip), and a folder to make and unpack it in
#   SOURCE_DIR, CXX, SCRATCH  for docdir: the sources, their compiler, and a folder to configure in
#   INSTRUMENTED, PROFILE_DIR, TRAIN, SCRATCH  for profile: the instrumented program of a GCC
#            profile-guided build, where its profile goes, the training script, a folder for two runs

if(CHECK STREQUAL "popcnt")
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${ENGINE}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT listing MATCHES "\tret")
    message(FATAL_ERROR "${OBJDUMP} could not disassemble ${ENGINE}")
  endif()
  string(REGEX MATCHALL "\tpopcnt " uses "${listing}")
  list(LENGTH uses count)
  if(POPCNT AND count EQUAL 0)
    message(FATAL_ERROR "${ENGINE} has no popcnt instruction although it was built to use it")
  elseif(NOT POPCNT AND count GREATER 0)
    message(FATAL_ERROR "${ENGINE} has ${count} popcnt instructions although it must run without them")
  endif()
  message(STATUS "${count} popcnt instructions")

elseif(CHECK STREQUAL "banner")
  # With no input the engine prints its banner and ends at once.
  execute_process(COMMAND ${RUNNER} ${ENGINE} INPUT_FILE /dev/null
    OUTPUT_VARIABLE output RESULT_VARIABLE status TIMEOUT 120)
  string(REPLACE "\r" "" output "${output}")
  string(REPLACE "+" "[+]" compiler "${COMPILER}")
  if(NOT status EQUAL 0 OR NOT output MATCHES "^[^\n]*\n${WORD_SIZE} version compiled [^\n]* with ${compiler}[.-]")
    message(FATAL_ERROR "expected a ${WORD_SIZE} banner naming ${COMPILER} and status 0, got status ${status}:\n${output}")
  endif()

elseif(CHECK STREQUAL "bench")
  # The last line is what testers read: "<nodes> nodes <nodes per second> nps".
  execute_process(COMMAND ${RUNNER} ${ENGINE} bench OUTPUT_VARIABLE output RESULT_VARIABLE status TIMEOUT 850)
  string(REPLACE "\r" "" output "${output}")
  if(NOT status EQUAL 0 OR NOT output MATCHES "\n([0-9]+) nodes [0-9]+ nps\n$")
    message(FATAL_ERROR "bench ended with status ${status} and no closing count:\n${output}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL SIGNATURE)
    message(FATAL_ERROR "bench counts ${CMAKE_MATCH_1} nodes, the signature is ${SIGNATURE}: a change moved the search "
      "(if on purpose, record the new count as TARVELIN_BENCH_SIGNATURE and say \"Bench: ${CMAKE_MATCH_1}\" in the commit)")
  endif()
  message(STATUS "bench: ${CMAKE_MATCH_1} nodes")

elseif(CHECK STREQUAL "dlls")
  execute_process(COMMAND ${OBJDUMP} -p ${ENGINE} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
  if(NOT status EQUAL 0 OR NOT imports)
    message(FATAL_ERROR "${OBJDUMP} found no imports in ${ENGINE}")
  endif()
  # The compiler's own runtime (libstdc++-6, libgcc_s_*, libwinpthread-1) ships as lib*.dll.
  foreach(import ${imports})
    if(import MATCHES "DLL Name: lib")
      message(FATAL_ERROR "${ENGINE} needs a DLL that Windows does not have: ${import}")
    endif()
  endforeach()
  message(STATUS "${imports}")

elseif(CHECK STREQUAL "install")
  file(REMOVE_RECURSE ${INSTALL_DIR})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${INSTALL_DIR}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
  endif()
  get_filename_component(program ${ENGINE} NAME)
  set(expected bin/${program} share/doc/tarvelin/README.md share/doc/tarvelin/LICENSE share/man/man6/tarvelin.6)
  file(GLOB_RECURSE found RELATIVE ${INSTALL_DIR} ${INSTALL_DIR}/*)
  list(SORT expected)
  list(SORT found)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "installed: ${found}\nexpected exactly: ${expected}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ENGINE} ${INSTALL_DIR}/bin/${program}
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${INSTALL_DIR}/bin/${program} is not the program built")
  endif()
  file(STRINGS ${INSTALL_DIR}/share/man/man6/tarvelin.6 title REGEX "^[.]TH ")
  if(NOT title MATCHES "\"Tarvelin ${VERSION}\"")
    message(FATAL_ERROR "the man page's title line names another version than ${VERSION}: ${title}")
  endif()
  message(STATUS "installed: ${found}")

elseif(CHECK STREQUAL "package")
  # The archive of the package target, made from this build as it stands: cpack's own run would
  # first build the tree again, under the tests that run meanwhile.
  file(REMOVE_RECURSE ${SCRATCH})
  file(MAKE_DIRECTORY ${SCRATCH})
  file(WRITE ${SCRATCH}/install.cmake "set(CMAKE_INSTALL_COMPONENT archive)\ninclude(${BUILD_DIR}/cmake_install.cmake)\n")
  file(WRITE ${SCRATCH}/config.cmake "include(${BUILD_DIR}/CPackConfig.cmake)
set(CPACK_INSTALL_CMAKE_PROJECTS \"\")
set(CPACK_INSTALL_SCRIPTS ${SCRATCH}/install.cmake)
")
  execute_process(COMMAND ${CPACK} --config ${SCRATCH}/config.cmake -B ${SCRATCH}/out
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  file(GLOB made RELATIVE ${SCRATCH}/out ${SCRATCH}/out/*.*)
  if(NOT status EQUAL 0 OR NOT made STREQUAL "${PACKAGE}${ENDING}")
    message(FATAL_ERROR "cpack made '${made}' (status ${status}), not ${PACKAGE}${ENDING}:\n${output}")
  endif()
  file(MAKE_DIRECTORY ${SCRATCH}/unpacked)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${SCRATCH}/out/${made} WORKING_DIRECTORY ${SCRATCH}/unpacked
    RESULT_VARIABLE status)
  get_filename_component(program ${ENGINE} NAME)
  set(expected ${program} README.md LICENSE tarvelin.6)
  list(TRANSFORM expected PREPEND ${PACKAGE}/)
  file(GLOB_RECURSE found RELATIVE ${SCRATCH}/unpacked ${SCRATCH}/unpacked/*)
  list(SORT expected)
  list(SORT found)
  if(NOT status EQUAL 0 OR NOT found STREQUAL expected)
    message(FATAL_ERROR "${made} holds: ${found}\nexpected exactly: ${expected}")
  endif()
  set(unpacked ${SCRATCH}/unpacked/${PACKAGE}/${program})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ENGINE} ${unpacked} RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "the ${program} of ${made} is not the program built")
  endif()
  # As a player starts it: from the unpacked folder.
  execute_process(COMMAND ${RUNNER} ${unpacked} bench WORKING_DIRECTORY ${SCRATCH}/unpacked/${PACKAGE}
    OUTPUT_VARIABLE output RESULT_VARIABLE status TIMEOUT 850)
  string(REPLACE "\r" "" output "${output}")
  if(NOT status EQUAL 0 OR NOT output MATCHES "\n${SIGNATURE} nodes [0-9]+ nps\n$")
    message(FATAL_ERROR "the ${program} of ${made} ended its bench with status ${status}, not with ${SIGNATURE} nodes:\n${output}")
  endif()
  file(REMOVE_RECURSE ${SCRATCH})
  message(STATUS "${made}: ${found}; bench ${SIGNATURE} nodes")

elseif(CHECK STREQUAL "docdir")
  # Configured from another folder than the tree's, as a packager's script may.
  file(REMOVE_RECURSE ${SCRATCH})
  file(MAKE_DIRECTORY ${SCRATCH}/elsewhere)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH}/tree -DCMAKE_CXX_COMPILER=${CXX}
      -DTARVELIN_TESTS=OFF -DCMAKE_INSTALL_DOCDIR=share/doc/foo
    WORKING_DIRECTORY ${SCRATCH}/elsewhere OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configure failed (${status}):\n${output}")
  endif()
  file(READ ${SCRATCH}/tree/cmake_install.cmake rules)
  string(FIND "${rules}" "DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/doc/foo\"" at)
  if(at LESS 0)
    string(REGEX MATCH "[^\n]*/doc/foo[^\n]*" line "${rules}")
    message(FATAL_ERROR "-DCMAKE_INSTALL_DOCDIR=share/doc/foo does not install under the prefix:\n${line}")
  endif()
  file(REMOVE_RECURSE ${SCRATCH})
  message(STATUS "share/doc/foo stays under the prefix")

elseif(CHECK STREQUAL "profile")
  # Two trainings, each writing its profile below a folder of its own (GCOV_PREFIX), must give the
  # same files, byte for byte.
  file(REMOVE_RECURSE ${SCRATCH})
  foreach(run 1 2)
    set(ENV{GCOV_PREFIX} ${SCRATCH}/${run})
    execute_process(COMMAND ${CMAKE_COMMAND} -DENGINE=${INSTRUMENTED} "-DRUNNER=${RUNNER}"
        -DPROFILE_DIR=${SCRATCH}/${run}${PROFILE_DIR} -P ${TRAIN}
      OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "training run ${run} failed (${status}):\n${output}")
    endif()
    file(GLOB_RECURSE files${run} RELATIVE ${SCRATCH}/${run} ${SCRATCH}/${run}/*.gcda)
  endforeach()
  if(NOT files1 OR NOT files1 STREQUAL files2)
    message(FATAL_ERROR "the trainings wrote different files:\n${files1}\n${files2}")
  endif()
  set(differing)
  foreach(file ${files1})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/1/${file} ${SCRATCH}/2/${file}
      RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      list(APPEND differing ${file})
    endif()
  endforeach()
  if(differing)
    string(REPLACE ";" "\n" differing "${differing}")
    message(FATAL_ERROR "two trainings gave different profiles (gcov-dump -l shows the counts):\n${differing}")
  endif()
  list(LENGTH files1 count)
  file(REMOVE_RECURSE ${SCRATCH})
  message(STATUS "two trainings gave the same ${count} profile files")

else()
  message(FATAL_ERROR "unknown CHECK '${CHECK}'")
endif()
