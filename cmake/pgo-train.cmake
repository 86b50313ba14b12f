# Training run for the profile-guided build: a short perft and a short search by the
# instrumented program, whose counts the optimised build then reads.
#   cmake -DENGINE=<instrumented tarvelin> -DPROFILE_DIR=<dir> -P pgo-train.cmake
# With -DFEED=1 the script instead writes the UCI commands of the search to standard output.
set(KIWIPETE "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1")
set(POSITIONS "startpos" "fen ${KIWIPETE}"
  "fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8"
  "fen 8/5pk1/6p1/3R4/5P2/6KP/r7/8 w - - 0 45")

function(say text)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${text}")
endfunction()

if(FEED)
  say("uci")
  say("setoption name ownbook value false")
  foreach(position IN LISTS POSITIONS)
    say("position ${position}")
    say("go movetime 1000")
    # The end of input would stop the search: wait for it to end by itself.
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.5)
  endforeach()
  say("quit")
  return()
endif()

# Counts add up across runs: start from none.
file(GLOB stale ${PROFILE_DIR}/*.gcda)
if(stale)
  file(REMOVE ${stale})
endif()

function(train)
  execute_process(COMMAND ${ARGN} OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "training run failed (${status}): ${ARGN}")
  endif()
endfunction()

train(${ENGINE} -perft -d 5 -c 1 -h 0)
train(${ENGINE} -perft -d 4 -c 2 -h 16 -f "${KIWIPETE}")
train(${CMAKE_COMMAND} -DFEED=1 -P ${CMAKE_CURRENT_LIST_FILE} COMMAND ${ENGINE})
file(WRITE ${PROFILE_DIR}/trained "")
