-- The production database on PostgreSQL: the calibration's ranges, headers and detail rows, and the
-- header function the program calls as dbo.NewDADOKalibHeader(serial number); the device check's records
-- and readings, with the functions dbo.NewDADOTestHeader(serial number) and dbo.ValidDADOPoverka(record
-- key). Run it as the owner of the database, e.g. psql -d check_leg -U leg_user -f schema.sql. It can be
-- run again: it creates what is missing, replaces the functions and never changes a table or its rows.

set client_encoding = 'UTF8';

create table if not exists dado_kalib_consts (
    id_dado_kalib_consts integer primary key,
    pred double precision not null,           -- nominal (upper) value of the range, in its unit
    channel1 integer not null default 0,      -- non-zero: the range exists on channel 1
    channel2 integer not null default 0,
    channel3 integer not null default 0,
    measure varchar(8) not null default 'V'   -- unit code: 'V' or 'mA'
);

create table if not exists dado_kalib_headers (
    id_header serial primary key,
    serial_number integer not null,           -- the device's serial number
    kalib_num integer not null,               -- counted per serial number from 1
    created_at timestamptz not null default now(),
    unique (serial_number, kalib_num)
);

-- headers_key is not a foreign key: when the header could not be made, the rows are stored with -1.
create table if not exists dado_kalib_detal (
    id_detal bigserial primary key,
    headers_key integer not null,
    pred double precision not null,
    channel integer not null,
    cal0_old bigint not null,
    calp_old bigint not null,
    calm_old bigint not null,
    cal0_new bigint not null,
    calp_new bigint not null,
    calm_new bigint not null,
    adc0 integer not null,                    -- readings at 0, +0.1, +1, -0.1 and -1 of the range; -1: none
    adc01 integer not null,
    adc1 integer not null,
    adcm01 integer not null,
    adcm1 integer not null
);

-- One row per range kind: 1 DC 1/10/100 V, 2 DC 1/10 V and 10 V in IPP mode (key 30),
-- 3 DC 0.1/1 V and 30 mA.
insert into dado_kalib_consts (id_dado_kalib_consts, pred, channel1, channel2, channel3, measure) values
    (1, 1, 1, 1, 1, 'V'),
    (2, 10, 1, 1, 0, 'V'),
    (3, 100, 1, 0, 0, 'V'),
    (4, 0.1, 0, 0, 1, 'V'),
    (5, 30, 0, 0, 1, 'mA'),
    (30, 10, 0, 1, 0, 'V')
on conflict (id_dado_kalib_consts) do nothing;

create schema if not exists dbo;

-- A new calibration header for the serial number: its key and its number, one more than the serial
-- number's last. Callers of the same serial number wait for each other.
create or replace function dbo.NewDADOKalibHeader(serial integer)
returns table (header_key integer, header_number integer)
language plpgsql as $$
begin
    perform pg_advisory_xact_lock(serial);
    return query
        insert into dado_kalib_headers (serial_number, kalib_num)
        select serial, coalesce(max(h.kalib_num), 0) + 1 from dado_kalib_headers h where h.serial_number = serial
        returning dado_kalib_headers.id_header, dado_kalib_headers.kalib_num;
end
$$;

-- The device check: one record per check of a device, one row per reading taken.
create table if not exists dado_test_headers (
    id_header serial primary key,
    serial_number integer not null,           -- the device's serial number
    kalib_num integer not null,               -- counted per serial number from 1
    created_at timestamptz not null default now(),
    unique (serial_number, kalib_num)
);

-- headers_key is not a foreign key: when the record could not be made, the rows are stored with -1.
create table if not exists dado_test_detail (
    id bigserial primary key,
    headers_key integer not null,
    channel integer not null,                 -- 1 to 3
    pred double precision not null,           -- the range's nominal value
    check_dot double precision not null,      -- the value applied
    check_dot_HZ integer not null,            -- its frequency in Hz; 0: direct
    delta double precision not null,          -- | |check_dot| - |min_dot| |
    min_dot double precision not null,        -- the point's limits, in either order
    max_dot double precision not null,
    dot double precision not null             -- the reading
);
create index if not exists dado_test_detail_header on dado_test_detail (headers_key);

-- A new check record for the serial number: its key and its number, one more than the serial number's
-- last. Callers of the same serial number wait for each other (a lock apart from the calibration's).
create or replace function dbo.NewDADOTestHeader(serial integer)
returns table (header_key integer, header_number integer)
language plpgsql as $$
begin
    perform pg_advisory_xact_lock(2, serial);
    return query
        insert into dado_test_headers (serial_number, kalib_num)
        select serial, coalesce(max(h.kalib_num), 0) + 1 from dado_test_headers h where h.serial_number = serial
        returning dado_test_headers.id_header, dado_test_headers.kalib_num;
end
$$;

-- The recommendations for a check record, one text: per channel and range (pred) with readings outside
-- their limits a line "Канал 2, предел 10: 3 из 20 измерений вне допуска — рекомендуется юстировка
-- канала.", in channel and range order, joined by CR LF; "Все измерения в пределах допуска." when none is
-- outside; "Измерений по этой проверке нет." for a record without readings. The range shows with up to
-- nine decimals and no trailing zeros.
create or replace function dbo.ValidDADOPoverka(header integer)
returns text
language sql stable as $$
    with ranges as (
        select d.channel, d.pred, count(*) as total,
               count(*) filter (where d.dot < least(d.min_dot, d.max_dot)
                                   or d.dot > greatest(d.min_dot, d.max_dot)) as outside
        from dado_test_detail d
        where d.headers_key = header
        group by d.channel, d.pred
    )
    select case
        when not exists (select 1 from ranges) then 'Измерений по этой проверке нет.'
        when not exists (select 1 from ranges where outside > 0) then 'Все измерения в пределах допуска.'
        else (select string_agg(format('Канал %s, предел %s: %s из %s измерений вне допуска — рекомендуется '
                                       'юстировка канала.',
                                       r.channel, rtrim(rtrim(round(r.pred::numeric, 9)::text, '0'), '.'),
                                       r.outside, r.total),
                                E'\r\n' order by r.channel, r.pred)
              from ranges r where r.outside > 0)
    end
$$;
