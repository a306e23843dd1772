#!/bin/sh
# Installs the rar tool from the system's package sources, asking for the administrator's
# password through pkexec's graphical prompt, then tells the user how it went.
# The file manager starts this script without a terminal, so the outcome goes to standard
# error (the session's log) and to a dialog when one of the usual desktop tools is there.
# It takes no arguments and reads nothing from the user: every command below is fixed.

set -u

case "${LANGUAGE:-${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}}" in
zh_CN* | zh_SG* | zh:* | zh)
  title='安装 rar'
  done_text='rar 已安装。'
  failed_text='rar 安装失败。'
  no_pkexec_text='找不到 pkexec，无法以管理员身份安装 rar。'
  ;;
*)
  title='Install rar'
  done_text='rar has been installed.'
  failed_text='rar could not be installed.'
  no_pkexec_text='pkexec is missing, so rar cannot be installed as administrator.'
  ;;
esac

# tell KIND TEXT: KIND is info or error.
tell() {
  printf '%s: %s\n' "$title" "$2" >&2
  if command -v zenity >/dev/null 2>&1; then
    zenity "--$1" --no-wrap --title="$title" --text="$2"
  elif command -v kdialog >/dev/null 2>&1; then
    if [ "$1" = error ]; then
      kdialog --title "$title" --error "$2"
    else
      kdialog --title "$title" --msgbox "$2"
    fi
  elif command -v notify-send >/dev/null 2>&1; then
    if [ "$1" = error ]; then
      notify-send --urgency=critical --icon=dialog-error "$title" "$2"
    else
      notify-send --icon=dialog-information "$title" "$2"
    fi
  fi
}

if ! command -v pkexec >/dev/null 2>&1; then
  tell error "$no_pkexec_text"
  exit 1
fi

# -y: no terminal is there to answer apt-get's question.
pkexec /usr/bin/apt-get install -y -q rar
status=$?
if [ "$status" -eq 0 ]; then
  tell info "$done_text"
else
  tell error "$failed_text"
fi
exit "$status"
