# Bash completion for vqt, the command line of Tarnvault: the commands, the
# options of each command, file names for PATH and for the options that
# take a file, folders for -o, and ask, all or none after --overwrite.
#
# Installed as <datadir>/bash-completion/completions/vqt, where
# bash-completion loads it the first time vqt is completed; it also works
# when sourced by hand, without bash-completion.

# Adds each line that the command "$@" prints to COMPREPLY.
_vqt_add() {
  local line
  while IFS= read -r line; do
    COMPREPLY+=("$line")
  done < <("$@")
}

# Adds the names that start with $1 to COMPREPLY: folders, and with $2 set
# to "containers" only the files a container can be (.vqt or .exe, in any
# case), with "folders" no files at all, and otherwise every file. With $3
# set to "operand", no name that begins with "-": vqt would take it for an
# option.
_vqt_names() {
  local cur=$1 which=$2 operand=${3:-} name
  # Quotes or escapes what needs it, and puts a slash after a folder.
  compopt -o filenames 2>/dev/null
  while IFS= read -r name; do
    [[ $operand == operand && $name == -* ]] && continue
    COMPREPLY+=("$name")
  done < <(compgen -d -- "$cur")
  [[ $which == folders ]] && return
  while IFS= read -r name; do
    [[ -d $name ]] && continue
    [[ $operand == operand && $name == -* ]] && continue
    if [[ $which == containers ]]; then
      case ${name,,} in
        *.vqt | *.exe) ;;
        *) continue ;;
      esac
    fi
    COMPREPLY+=("$name")
  done < <(compgen -f -- "$cur")
}

# The value of option $1 for command $2, where the value typed so far is $3;
# fails for an option that takes no value.
_vqt_value() {
  local option=$1 command=$2 cur=$3
  case $option in
    -o) _vqt_names "$cur" folders ;;
    --password-file)
      # "-" reads the password from standard input.
      _vqt_add compgen -W "-" -- "$cur"
      _vqt_names "$cur" files
      ;;
    --stub) _vqt_names "$cur" files ;;
    --overwrite) _vqt_add compgen -W "ask all none" -- "$cur" ;;
    --threads) ;; # a number: nothing to offer
    *) return 1 ;;
  esac
}

# The options of each command; those in _vqt_value take a value.
_vqt_options() {
  case $1 in
    encrypt) echo "-o --password-file --sfx --stub --force --threads --help" ;;
    decrypt) echo "-o --password-file --overwrite --threads --help" ;;
    verify) echo "--password-file --threads --help" ;;
    list) echo "--help" ;;
  esac
}

_vqt() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command=${COMP_WORDS[1]}

  if ((COMP_CWORD == 1)); then
    _vqt_add compgen -W "encrypt decrypt list verify help version --help --version" -- "$cur"
    return
  fi
  case $command in
    encrypt | decrypt | list | verify) ;;
    *) return ;; # help and version take nothing
  esac
  local paths=containers
  [[ $command == encrypt ]] && paths=files

  # After "--" every word is a PATH.
  local i
  for ((i = 2; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      _vqt_names "$cur" "$paths"
      return
    fi
  done

  local options
  options=" $(_vqt_options "$command") "
  # The value of an option: "--name value", and "--name=value", which bash
  # splits into "--name", "=" and the value while "=" breaks words (as it
  # does by default) and leaves whole otherwise.
  if [[ $cur == = && $options == *" $prev "* ]]; then
    _vqt_value "$prev" "$command" "" && return
  elif [[ $prev == = && $options == *" ${COMP_WORDS[COMP_CWORD - 2]} "* ]]; then
    _vqt_value "${COMP_WORDS[COMP_CWORD - 2]}" "$command" "$cur" && return
  elif [[ $cur == --*=* && $options == *" ${cur%%=*} "* ]]; then
    local option=${cur%%=*}
    _vqt_value "$option" "$command" "${cur#*=}" || return
    # The whole word is replaced: give each value its option back.
    COMPREPLY=("${COMPREPLY[@]/#/$option=}")
    return
  elif [[ $options == *" $prev "* ]] && _vqt_value "$prev" "$command" "$cur"; then
    return
  fi

  if [[ $cur == -* ]]; then
    _vqt_add compgen -W "$options" -- "$cur"
  else
    _vqt_names "$cur" "$paths" operand
  fi
}

complete -F _vqt vqt
