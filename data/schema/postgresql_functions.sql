-- The scalar functions that the host's server database provides and that translated queries
-- call: TrimVBA trims blanks (spaces only) at both ends, IsNullVBA gives its second argument
-- when the first is Null.
CREATE SCHEMA IF NOT EXISTS dbo;
CREATE OR REPLACE FUNCTION dbo.TrimVBA(value text) RETURNS text
    LANGUAGE sql IMMUTABLE AS $$ SELECT btrim(value, ' ') $$;
CREATE OR REPLACE FUNCTION dbo.IsNullVBA(value anyelement, fallback anyelement) RETURNS anyelement
    LANGUAGE sql IMMUTABLE AS $$ SELECT COALESCE(value, fallback) $$;
