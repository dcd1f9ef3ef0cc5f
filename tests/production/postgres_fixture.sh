#!/usr/bin/env bash
# A private PostgreSQL server for the database tests of one build folder, on a free port of 127.0.0.1
# (no unix socket), with password login for the test role.
#   postgres_fixture.sh start <folder> <schema.sql>   a new cluster in a private temporary folder, the role
#                                                      leg_user and the database check_leg with the schema
#                                                      loaded; the connection in <folder>/connection.ini
#   postgres_fixture.sh stop <folder>                  stops the server and removes both folders
# initdb and the server refuse to run as root: as root they run as the system user postgres. That user
# may not enter the build folder (a checkout in a home folder of mode 700), so the cluster, its log and
# everything the server reads live in a folder of its own below the temporary folder, and the server's
# programs run from there; <folder>/cluster names it.
set -euo pipefail

command=$1
folder=$2

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ] || [ ! -x "$bindir/pg_ctl" ]; then
  echo "PostgreSQL server programs not found in /usr/lib/postgresql/*/bin (package postgresql)" >&2
  exit 1
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$private" && runuser -u postgres -- "$@")
  else
    (cd "$private" && "$@")
  fi
}

stop_server() {
  private=
  if [ -f "$folder/cluster" ]; then
    private=$(cat "$folder/cluster")
  fi
  case "$private" in
    */zorivurid-postgres.*) ;;
    *) return 0 ;;
  esac
  if [ -f "$private/data/postmaster.pid" ]; then
    as_owner "$bindir/pg_ctl" -D "$private/data" -m fast -w -t 60 stop >/dev/null || true
  fi
  rm -rf "$private"
}

if [ "$command" = stop ]; then
  stop_server
  rm -rf "$folder"
  exit 0
fi
if [ "$command" != start ]; then
  echo "usage: $0 start <folder> <schema.sql> | stop <folder>" >&2
  exit 2
fi
schema=$3

# A server left behind by an interrupted run of this build folder.
stop_server
rm -rf "$folder"
mkdir -p "$folder"
private=$(mktemp -d "${TMPDIR:-/tmp}/zorivurid-postgres.XXXXXXXX")
printf '%s\n' "$private" >"$folder/cluster"
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$private"
fi
data=$private/data

random_text() {
  local hex
  hex=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')
  printf '%s' "${hex:0:$1}"
}
superuser_password=$(random_text 24)
# The ';' makes the ODBC connection text put the password in braces.
user_password="kalib;$(random_text 12)"
(umask 077 && printf '%s\n' "$superuser_password" >"$private/superuser")
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$private/superuser"
fi

as_owner "$bindir/initdb" -D "$data" -U postgres --pwfile="$private/superuser" -A scram-sha-256 \
  -E UTF8 --no-locale >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; exit 1; }
rm -f "$private/superuser"
cat >>"$data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = ''
max_connections = 20
fsync = off
CONF

# A port taken by someone else makes the start fail: try another.
port=
for _ in $(seq 1 20); do
  candidate=$((20000 + RANDOM % 40000))
  if as_owner "$bindir/pg_ctl" -D "$data" -l "$private/server.log" -o "-p $candidate" -w -t 60 start \
       >/dev/null 2>&1; then
    port=$candidate
    break
  fi
done
if [ -z "$port" ]; then
  echo "The PostgreSQL server did not start:" >&2
  cat "$private/server.log" >&2 || true
  exit 1
fi

export PGHOST=127.0.0.1 PGPORT=$port PGCONNECT_TIMEOUT=30
PGPASSWORD=$superuser_password "$bindir/psql" -U postgres -d postgres -v ON_ERROR_STOP=1 -q \
  -v password="$user_password" >/dev/null <<'SQL'
create role leg_user login password :'password';
create database check_leg owner leg_user encoding 'UTF8' template template0;
SQL
PGPASSWORD=$user_password "$bindir/psql" -U leg_user -d check_leg -v ON_ERROR_STOP=1 -q -f "$schema" >/dev/null

cat >"$folder/connection.ini" <<INI
[postgres]
host=127.0.0.1
port=$port
database=check_leg
user=leg_user
password="$user_password"
INI
echo "PostgreSQL $("$bindir/postgres" --version | awk '{print $3}') on 127.0.0.1:$port, data in $data"
