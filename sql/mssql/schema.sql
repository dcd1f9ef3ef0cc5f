-- The production database on Microsoft SQL Server (the production set-up; the program reaches it through
-- ODBC, FreeTDS on Linux): the calibration's ranges, headers and detail rows, and the header procedure
-- the program calls as {call dbo.NewDADOKalibHeader(?)} with the serial number bound; the device check's
-- records and readings, with the procedures {call dbo.NewDADOTestHeader(?)} (the serial number) and
-- {call dbo.ValidDADOPoverka(?)} (the record's key). SQL Server 2017 or later (STRING_AGG). Save the file
-- as UTF-8 and run it with sqlcmd -f 65001 so that the texts keep their letters.

IF OBJECT_ID(N'dbo.dado_kalib_consts', N'U') IS NULL
BEGIN
    CREATE TABLE dbo.dado_kalib_consts (
        id_dado_kalib_consts int NOT NULL PRIMARY KEY,
        pred float NOT NULL,                      -- nominal (upper) value of the range, in its unit
        channel1 int NOT NULL DEFAULT 0,          -- non-zero: the range exists on channel 1
        channel2 int NOT NULL DEFAULT 0,
        channel3 int NOT NULL DEFAULT 0,
        measure nvarchar(8) NOT NULL DEFAULT N'V' -- unit code: 'V' or 'mA'
    );
    -- 1 DC 1/10/100 V, 2 DC 1/10 V and 10 V in IPP mode (key 30), 3 DC 0.1/1 V and 30 mA.
    INSERT INTO dbo.dado_kalib_consts (id_dado_kalib_consts, pred, channel1, channel2, channel3, measure)
    VALUES (1, 1, 1, 1, 1, N'V'), (2, 10, 1, 1, 0, N'V'), (3, 100, 1, 0, 0, N'V'),
           (4, 0.1, 0, 0, 1, N'V'), (5, 30, 0, 0, 1, N'mA'), (30, 10, 0, 1, 0, N'V');
END
GO

IF OBJECT_ID(N'dbo.Dado_kalib_headers', N'U') IS NULL
    CREATE TABLE dbo.Dado_kalib_headers (
        id_header int IDENTITY(1, 1) NOT NULL PRIMARY KEY,
        serial_number int NOT NULL,               -- the device's serial number
        kalib_num int NOT NULL,                   -- counted per serial number from 1
        created_at datetime2 NOT NULL DEFAULT SYSDATETIME(),
        CONSTRAINT UQ_Dado_kalib_headers UNIQUE (serial_number, kalib_num)
    );
GO

-- headers_key is not a foreign key: when the header could not be made, the rows are stored with -1.
IF OBJECT_ID(N'dbo.Dado_kalib_detal', N'U') IS NULL
    CREATE TABLE dbo.Dado_kalib_detal (
        id_detal bigint IDENTITY(1, 1) NOT NULL PRIMARY KEY,
        headers_key int NOT NULL,
        pred float NOT NULL,
        channel int NOT NULL,
        cal0_old bigint NOT NULL,
        calp_old bigint NOT NULL,
        calm_old bigint NOT NULL,
        cal0_new bigint NOT NULL,
        calp_new bigint NOT NULL,
        calm_new bigint NOT NULL,
        adc0 int NOT NULL,                        -- readings at 0, +0.1, +1, -0.1 and -1 of the range; -1: none
        adc01 int NOT NULL,
        adc1 int NOT NULL,
        adcm01 int NOT NULL,
        adcm1 int NOT NULL
    );
GO

-- A new calibration header for the serial number; one row: its key and its number, one more than the
-- serial number's last. The range lock keeps two callers of one serial number apart.
CREATE OR ALTER PROCEDURE dbo.NewDADOKalibHeader @serial int
AS
BEGIN
    SET NOCOUNT ON;
    SET XACT_ABORT ON;
    DECLARE @number int;
    BEGIN TRANSACTION;
    SELECT @number = ISNULL(MAX(kalib_num), 0) + 1
    FROM dbo.Dado_kalib_headers WITH (UPDLOCK, HOLDLOCK)
    WHERE serial_number = @serial;
    INSERT INTO dbo.Dado_kalib_headers (serial_number, kalib_num) VALUES (@serial, @number);
    SELECT CAST(SCOPE_IDENTITY() AS int) AS id_header, @number AS kalib_num;
    COMMIT TRANSACTION;
END
GO

-- The device check: one record per check of a device, one row per reading taken.
IF OBJECT_ID(N'dbo.dado_test_headers', N'U') IS NULL
    CREATE TABLE dbo.dado_test_headers (
        id_header int IDENTITY(1, 1) NOT NULL PRIMARY KEY,
        serial_number int NOT NULL,               -- the device's serial number
        kalib_num int NOT NULL,                   -- counted per serial number from 1
        created_at datetime2 NOT NULL DEFAULT SYSDATETIME(),
        CONSTRAINT UQ_dado_test_headers UNIQUE (serial_number, kalib_num)
    );
GO

-- headers_key is not a foreign key: when the record could not be made, the rows are stored with -1.
IF OBJECT_ID(N'dbo.dado_test_detail', N'U') IS NULL
BEGIN
    CREATE TABLE dbo.dado_test_detail (
        id bigint IDENTITY(1, 1) NOT NULL PRIMARY KEY,
        headers_key int NOT NULL,
        channel int NOT NULL,                     -- 1 to 3
        pred float NOT NULL,                      -- the range's nominal value
        check_dot float NOT NULL,                 -- the value applied
        check_dot_HZ int NOT NULL,                -- its frequency in Hz; 0: direct
        delta float NOT NULL,                     -- | |check_dot| - |min_dot| |
        min_dot float NOT NULL,                   -- the point's limits, in either order
        max_dot float NOT NULL,
        dot float NOT NULL                        -- the reading
    );
    CREATE INDEX IX_dado_test_detail_header ON dbo.dado_test_detail (headers_key);
END
GO

-- A new check record for the serial number; one row: its key and its number, one more than the serial
-- number's last. The range lock keeps two callers of one serial number apart.
CREATE OR ALTER PROCEDURE dbo.NewDADOTestHeader @serial int
AS
BEGIN
    SET NOCOUNT ON;
    SET XACT_ABORT ON;
    DECLARE @number int;
    BEGIN TRANSACTION;
    SELECT @number = ISNULL(MAX(kalib_num), 0) + 1
    FROM dbo.dado_test_headers WITH (UPDLOCK, HOLDLOCK)
    WHERE serial_number = @serial;
    INSERT INTO dbo.dado_test_headers (serial_number, kalib_num) VALUES (@serial, @number);
    SELECT CAST(SCOPE_IDENTITY() AS int) AS id_header, @number AS kalib_num;
    COMMIT TRANSACTION;
END
GO

-- The recommendations for a check record; one row, one text: per channel and range (pred) with readings
-- outside their limits a line "Канал 2, предел 10: 3 из 20 измерений вне допуска — рекомендуется
-- юстировка канала.", in channel and range order, joined by CR LF; "Все измерения в пределах допуска."
-- when none is outside; "Измерений по этой проверке нет." for a record without readings. The range shows
-- with up to nine decimals and no trailing zeros, as the program's other back ends give it.
CREATE OR ALTER PROCEDURE dbo.ValidDADOPoverka @id_header int
AS
BEGIN
    SET NOCOUNT ON;
    DECLARE @ranges TABLE (channel int NOT NULL, pred float NOT NULL, total int NOT NULL, outside int NOT NULL);
    INSERT INTO @ranges (channel, pred, total, outside)
    SELECT d.channel, d.pred, COUNT(*),
           SUM(CASE WHEN d.dot < CASE WHEN d.min_dot <= d.max_dot THEN d.min_dot ELSE d.max_dot END
                      OR d.dot > CASE WHEN d.min_dot <= d.max_dot THEN d.max_dot ELSE d.min_dot END
                    THEN 1 ELSE 0 END)
    FROM dbo.dado_test_detail d
    WHERE d.headers_key = @id_header
    GROUP BY d.channel, d.pred;

    DECLARE @text nvarchar(max);
    IF NOT EXISTS (SELECT 1 FROM @ranges)
        SET @text = N'Измерений по этой проверке нет.';
    ELSE IF NOT EXISTS (SELECT 1 FROM @ranges WHERE outside > 0)
        SET @text = N'Все измерения в пределах допуска.';
    ELSE
        SELECT @text = STRING_AGG(CAST(CONCAT(N'Канал ', r.channel, N', предел ',
                                              -- up to nine decimals, trailing zeros and point dropped
                                              REPLACE(RTRIM(REPLACE(REPLACE(RTRIM(REPLACE(
                                                  CONVERT(nvarchar(60), CAST(ROUND(r.pred, 9) AS decimal(38, 9))),
                                                  N'0', N' ')), N' ', N'0'), N'.', N' ')), N' ', N'.'),
                                              N': ', r.outside, N' из ', r.total,
                                              N' измерений вне допуска — рекомендуется юстировка канала.')
                                       AS nvarchar(max)),
                                  NCHAR(13) + NCHAR(10)) WITHIN GROUP (ORDER BY r.channel, r.pred)
        FROM @ranges r
        WHERE r.outside > 0;
    SELECT @text AS recommendations;
END
GO
