# Signature records: the build writes "<executable>.signature" beside each signed executable, with
# its identifier, the developer-team identifier and the SHA-256 of the executable's bytes. The peer
# checks between the application and the helper daemon read these records.
#
#   quillfern_sign(<target> IDENTIFIER <bundle identifier>)
#
# Run as a script (cmake -DEXECUTABLE=... -DIDENTIFIER=... -DTEAM_ID=... -P Signing.cmake) it
# writes one record; the build runs it after every link of a signed target.

if(CMAKE_SCRIPT_MODE_FILE)
  foreach(required EXECUTABLE IDENTIFIER TEAM_ID)
    if(NOT ${required})
      message(FATAL_ERROR "Signing: ${required} is not set")
    endif()
  endforeach()
  file(SHA256 "${EXECUTABLE}" digest)
  set(record "${EXECUTABLE}.signature")
  # Written beside the record and renamed over it, so a reader never sees half a record.
  file(WRITE "${record}.new" "identifier=${IDENTIFIER}\nteam-id=${TEAM_ID}\nsha256=${digest}\n")
  file(CHMOD "${record}.new" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(RENAME "${record}.new" "${record}")
  return()
endif()

set(QUILLFERN_SIGNING_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(quillfern_sign target)
  cmake_parse_arguments(PARSE_ARGV 1 SIGN "" "IDENTIFIER" "")
  if(NOT SIGN_IDENTIFIER)
    message(FATAL_ERROR "quillfern_sign(${target}) needs an IDENTIFIER")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXECUTABLE=$<TARGET_FILE:${target}> -DIDENTIFIER=${SIGN_IDENTIFIER}
            -DTEAM_ID=${QUILLFERN_TEAM_ID} -P ${QUILLFERN_SIGNING_SCRIPT}
    VERBATIM)
endfunction()
