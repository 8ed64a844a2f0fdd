-- The base tables of "keldb.s3db" as the installer ships them. The program
-- never creates this file: kel-setup builds it from this text, every test
-- fixture builds its database from it, and the first open upgrades it (the
-- upgrade creates KEL_CONFIG and every later table, column and index).
--
-- ITEMS already holds SYNTH_ID so that the first upgrade step can index it;
-- the later step that adds the column then only finds it present.
-- ITEM_ID and ATTRIBUTE_ID are row ids: new local presets and attributes read
-- their id back as the last inserted row id.

CREATE TABLE ITEMS (
    ITEM_ID INTEGER PRIMARY KEY,
    ITEM_NAME TEXT,
    STATUS INTEGER DEFAULT 0,
    CRC INTEGER DEFAULT 0,
    ENABLED INTEGER DEFAULT 1,
    TIMESTAMP_DATA REAL DEFAULT 0,
    TIMESTAMP_TAGS REAL DEFAULT 0,
    MINE INTEGER DEFAULT 0,
    UPLOADING_ID INTEGER DEFAULT 0,
    PRICING_POLICY INTEGER DEFAULT 0,
    ITEM_PRICE INTEGER DEFAULT 0,
    ITEM_PAYMENT_KEY TEXT DEFAULT '',
    SYNTH_ID INTEGER DEFAULT 0
);

CREATE TABLE SYNTHS (
    ATTRIBUTE_ID INTEGER PRIMARY KEY,
    FXID VARCHAR(4),
    ENABLED INTEGER DEFAULT 0,
    MIN_VERSION INTEGER DEFAULT 0,
    PLUGIN_PATH TEXT
);

CREATE TABLE ATTRIBUTE_TYPES (
    ATTRIBUTE_TYPE_ID INTEGER PRIMARY KEY,
    ATTRIBUTE_TYPE_NAME TEXT
);

CREATE TABLE ATTRIBUTES (
    ATTRIBUTE_ID INTEGER PRIMARY KEY,
    ATTRIBUTE_TYPE_ID INTEGER,
    ATTRIBUTE_NAME TEXT,
    ATTRIBUTE_LEVEL INTEGER DEFAULT 0,
    SYSTEM INTEGER DEFAULT 0,
    ENABLED INTEGER DEFAULT 0
);

CREATE TABLE ATTRIBUTES_MAP (
    ITEM_ID INTEGER NOT NULL,
    ATTRIBUTE_ID INTEGER NOT NULL,
    PRIMARY KEY (ITEM_ID, ATTRIBUTE_ID)
);

CREATE TABLE DLQUEUE (
    ITEM_ID INTEGER PRIMARY KEY,
    DLKEY TEXT DEFAULT '',
    STATUS INTEGER DEFAULT 0
);

CREATE TABLE SYNTHS_USERCONTROLS (
    ATTRIBUTE_ID INTEGER NOT NULL,
    IDX INTEGER NOT NULL,
    VSTCONTROL INTEGER,
    PRIMARY KEY (ATTRIBUTE_ID, IDX)
);

INSERT INTO ATTRIBUTE_TYPES (ATTRIBUTE_TYPE_ID, ATTRIBUTE_TYPE_NAME) VALUES
    (1, 'Instrument'),
    (2, 'Synth'),
    (3, 'Author'),
    (4, 'Bank'),
    (5, 'Timbre'),
    (10000, 'My Tags');

-- The fixed tags of the program, enabled on every system.
INSERT INTO ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, SYSTEM, ENABLED) VALUES
    (20000, 10000, 'Favorites', 0, 0, 4294967295),
    (20001, 10000, 'New', 0, 0, 4294967295),
    (20002, 10000, 'Recently imported', 0, 0, 4294967295),
    (20003, 10000, 'My uploaded presets', 0, 0, 4294967295),
    (20004, 10000, 'My local presets', 0, 0, 4294967295),
    (20005, 10000, 'Trash', 0, 0, 4294967295),
    (20006, 10000, 'Cart', 0, 0, 4294967295);
