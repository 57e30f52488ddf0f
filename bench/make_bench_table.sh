#!/usr/bin/env bash
# Creates benchsrc.t, ROWS rows of 8 columns (~100 MB for 1,000,000 rows), through the client
# command CLIENT ("mariadb --no-defaults -h... -P... -uroot").
#   bench/make_bench_table.sh CLIENT ROWS
set -euo pipefail
client=$1
rows=$2
$client <<SQL
create database if not exists benchsrc; use benchsrc;
drop table if exists t;
create table t (id int primary key, name varchar(100), note varchar(255), amount decimal(12,2),
                created datetime(3), flag tinyint, ratio double, code char(8))
  engine=InnoDB default charset=utf8mb4;
insert into t select seq, concat('name ', seq, ' ', repeat('x', seq % 20)),
  concat('A note with "quotes", a ; semicolon, ümlauts and 🍵 ', repeat('ab', seq % 20)),
  seq * 1.25, timestamp'2020-01-01 00:00:00' + interval seq second, seq % 2, seq / 7,
  lpad(hex(seq), 8, '0')
from seq_1_to_$rows;
analyze table t;
SQL
