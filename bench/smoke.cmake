# Makes the smallest photo and runs every benchmark on it once.
execute_process(COMMAND ${BENCH} make-photos ${PHOTOS} --small COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${BENCH} --photos=${PHOTOS} --benchmark_min_time=0
    COMMAND_ERROR_IS_FATAL ANY)
