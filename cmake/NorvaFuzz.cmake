# norva_add_fuzzer(NAME SOURCES files... SEEDS dir [OPTIONS libfuzzer-flags...]
#                  LIBRARIES libs...): a libFuzzer target of a NORVA_FUZZ
# build, plus a test (label "fuzz") that runs it for NORVA_FUZZ_RUNS inputs,
# starting from the seeds and from a scratch corpus (so the seed folder in
# the tree is never written to). A crashing input is left in the test's
# working folder.
set(NORVA_FUZZ_RUNS 20000 CACHE STRING "Inputs each fuzz test tries")
if(NORVA_FUZZ)
  # Builds every fuzz target and nothing else: scripts/fuzz builds this.
  add_custom_target(fuzzers)
endif()

function(norva_add_fuzzer name)
  cmake_parse_arguments(FUZZ "" "SEEDS" "SOURCES;OPTIONS;LIBRARIES" ${ARGN})
  add_executable(${name} ${FUZZ_SOURCES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${FUZZ_LIBRARIES})
  add_dependencies(fuzzers ${name})
  string(JOIN " " options -runs=${NORVA_FUZZ_RUNS} ${FUZZ_OPTIONS})
  add_test(NAME ${name}
           COMMAND sh -c "corpus=$(mktemp -d) && \"$0\" ${options} \"$corpus\" \"$1\"; status=$?; rm -rf \"$corpus\"; exit $status"
                   $<TARGET_FILE:${name}> ${FUZZ_SEEDS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
endfunction()
