# shellcheck shell=bash
# Checks that scripts/run uses, kept apart so tests can call them. Sourced, not run.

# Whether the folder is a real folder (not a link) of the current user that nobody else may enter.
# Anything else may have been made, or be changed, by another user.
private_folder() {
  local folder=$1 owner mode
  if [ ! -d "$folder" ] || [ -L "$folder" ]; then return 1; fi
  read -r owner mode < <(stat -c '%u %a' -- "$folder") || return 1
  [ "$owner" = "$(id -u)" ] && (((8#$mode & 8#077) == 0))
}

