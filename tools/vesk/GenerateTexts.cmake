# Run at build time with PROGRAM (vesk), MAN and COMPLETION (the files to write).
execute_process(COMMAND ${PROGRAM} --generate-man OUTPUT_FILE ${MAN} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${PROGRAM} --generate-completion bash OUTPUT_FILE ${COMPLETION}
                COMMAND_ERROR_IS_FATAL ANY)
