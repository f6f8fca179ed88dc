# shellcheck shell=bash
# Checks and texts that scripts/run uses, kept apart so tests can call them. Sourced, not run.

# Whether the folder is a real folder (not a link) of the current user that nobody else may enter.
# Anything else may have been made, or be changed, by another user.
private_folder() {
  local folder=$1 owner mode
  if [ ! -d "$folder" ] || [ -L "$folder" ]; then return 1; fi
  read -r owner mode < <(stat -c '%u %a' -- "$folder") || return 1
  [ "$owner" = "$(id -u)" ] && (((8#$mode & 8#077) == 0))
}

# The systemd drop-in that lets the confined daemon replace the hosts file where it really lies:
# the unit makes only /etc writable, and a hosts file linked to a file elsewhere is replaced in
# that file's folder. Prints nothing when the file lies in /etc.
hosts_target_dropin() {
  local target folder
  target=$(readlink -f -- "$1") || return 0
  folder=$(dirname -- "$target")
  case "$folder/" in /etc/*) return 0 ;; esac
  if [[ $folder == *$'\n'* ]]; then
    echo "The hosts file's folder $folder has a line break in its name, which a unit file can't hold." >&2
    return 1
  fi
  # Quoted for the unit file: a backslash escapes, and % starts a specifier.
  folder=${folder//\\/\\\\}
  folder=${folder//\"/\\\"}
  folder=${folder//%/%%}
  printf '[Service]\nReadWritePaths="-%s"\n' "$folder"
}
