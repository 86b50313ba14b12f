# Training run for the profile-guided build: the bench and two perft counts by the instrumented
# program, whose counts the optimised build then reads. Every run does the same work, whatever
# the machine's load, so the profile and the program it gives are the same from run to run.
#   cmake -DENGINE=<instrumented tarvelin> -DPROFILE_DIR=<dir> [-DRUNNER=<wine-run>] [-DPROFDATA=<llvm-profdata>]
#     -P pgo-train.cmake
# RUNNER starts a program of a cross build (wine for Windows).
# With PROFDATA (a clang build) the raw profiles are merged into <dir>/tarvelin.profdata.
set(KIWIPETE "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1")

# Counts add up across runs: start from none.
file(GLOB stale ${PROFILE_DIR}/*.gcda ${PROFILE_DIR}/*.profraw)
if(stale)
  file(REMOVE ${stale})
endif()

function(train)
  execute_process(COMMAND ${ARGN} OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "training run failed (${status}): ${ARGN}")
  endif()
endfunction()

train(${RUNNER} ${ENGINE} bench)
train(${RUNNER} ${ENGINE} -perft -d 5 -c 1 -h 0)
train(${RUNNER} ${ENGINE} -perft -d 4 -c 1 -h 16 -f "${KIWIPETE}")
if(PROFDATA)
  file(GLOB raw ${PROFILE_DIR}/*.profraw)
  train(${PROFDATA} merge -output=${PROFILE_DIR}/tarvelin.profdata ${raw})
endif()
file(WRITE ${PROFILE_DIR}/trained "")
