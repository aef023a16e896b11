"""A small reader of EXPRESS schema text (ISO 10303-11).

It reads what the IFC reader needs: defined types with their underlying types, enumerations,
selects, entities with their supertype, explicit attributes (order, optionality, redeclarations),
attributes turned into derived ones by a subtype, and inverse attributes with the attribute they
follow. Functions, rules and the bodies of WHERE and UNIQUE clauses are skipped.
"""

import re

_TOKEN = re.compile(
    r"\s+|\(\*.*?\*\)|--[^\n]*|'(?:[^']|'')*'|[A-Za-z_][A-Za-z0-9_]*|\d+(?:\.\d*)?(?:[eE][-+]?\d+)?|:=|<\*|<=|>=|<>|\|\||."
    , re.S)


def tokenize(text):
    tokens = []
    for m in _TOKEN.finditer(text):
        t = m.group(0)
        if t.isspace() or t.startswith("(*") or t.startswith("--"):
            continue
        tokens.append(t)
    return tokens


SIMPLE = ("BOOLEAN", "LOGICAL", "INTEGER", "REAL", "NUMBER", "STRING", "BINARY")
AGGREGATES = ("LIST", "SET", "BAG", "ARRAY")


class Simple:
    def __init__(self, kind):
        self.kind = kind

    def key(self):
        return ("simple", self.kind)


class Named:
    def __init__(self, name):
        self.name = name

    def key(self):
        return ("named", self.name.lower())


class Aggregate:
    def __init__(self, kind, lower, upper, element):
        self.kind = kind
        self.lower = lower
        self.upper = upper
        self.element = element

    def key(self):
        return ("aggregate", self.kind, self.lower, self.upper, self.element.key())


class Attribute:
    def __init__(self, name, type_, optional):
        self.name = name
        self.type = type_
        self.optional = optional


class Inverse:
    def __init__(self, name, aggregate, lower, upper, entity, attribute):
        self.name = name
        self.aggregate = aggregate  # None for a single reference
        self.lower = lower
        self.upper = upper
        self.entity = entity
        self.attribute = attribute


class Entity:
    def __init__(self, name):
        self.name = name
        self.supertype = None
        self.abstract = False
        self.attributes = []
        self.redeclared = {}  # inherited attribute name -> new type (explicit section)
        self.derived = set()  # inherited attribute names turned into derived ones
        self.inverses = []


class TypeDecl:
    def __init__(self, name, underlying):
        self.name = name
        self.underlying = underlying


class Enumeration:
    def __init__(self, name, items):
        self.name = name
        self.items = items


class Select:
    def __init__(self, name, items):
        self.name = name
        self.items = items


class Schema:
    def __init__(self, name):
        self.name = name
        self.types = {}
        self.enumerations = {}
        self.selects = {}
        self.entities = {}
        self.header_comment = ""


class ParseError(Exception):
    pass


class _Parser:
    def __init__(self, tokens):
        self.t = tokens
        self.i = 0

    def peek(self, k=0):
        j = self.i + k
        return self.t[j] if j < len(self.t) else None

    def next(self):
        tok = self.peek()
        if tok is None:
            raise ParseError("unexpected end of schema text")
        self.i += 1
        return tok

    def expect(self, value):
        tok = self.next()
        if tok.upper() != value:
            raise ParseError("expected %s, found %s near token %d" % (value, tok, self.i))
        return tok

    def accept(self, value):
        tok = self.peek()
        if tok is not None and tok.upper() == value:
            self.i += 1
            return True
        return False

    def skip_to_semicolon(self):
        depth = 0
        while True:
            tok = self.next()
            if tok in "([":
                depth += 1
            elif tok in ")]":
                depth -= 1
            elif tok == ";" and depth <= 0:
                return

    def bound(self):
        tok = self.next()
        if tok == "?":
            return -1
        if tok.isdigit():
            return int(tok)
        # an expression bound: skip it up to the next ':' or ']'
        while self.peek() not in (":", "]"):
            self.next()
        return -1

    def type_spec(self):
        tok = self.next()
        up = tok.upper()
        if up in AGGREGATES:
            lower, upper = 0, -1
            if self.accept("["):
                lower = self.bound()
                self.expect(":")
                upper = self.bound()
                self.expect("]")
            self.expect("OF")
            self.accept("OPTIONAL")
            self.accept("UNIQUE")
            return Aggregate(up, lower, upper, self.type_spec())
        if up in SIMPLE:
            if self.peek() == "(":
                self.next()
                self.next()
                self.expect(")")
            self.accept("FIXED")
            return Simple(up)
        return Named(tok)


def _name_list(p):
    p.expect("(")
    names = []
    while True:
        names.append(p.next())
        tok = p.next()
        if tok == ")":
            return names
        if tok != ",":
            raise ParseError("expected , or ) in a list, found %s" % tok)


def _parse_type(p, schema):
    name = p.next()
    p.expect("=")
    if p.accept("ENUMERATION"):
        p.expect("OF")
        schema.enumerations[name] = Enumeration(name, _name_list(p))
        p.expect(";")
    elif p.accept("SELECT"):
        schema.selects[name] = Select(name, _name_list(p))
        p.expect(";")
    else:
        schema.types[name] = TypeDecl(name, p.type_spec())
        p.expect(";")
    # WHERE rules up to END_TYPE
    while p.peek().upper() != "END_TYPE":
        p.next()
    p.next()
    p.expect(";")


_SECTIONS = ("DERIVE", "INVERSE", "UNIQUE", "WHERE")


def _parse_entity(p, schema):
    ent = Entity(p.next())
    # header up to ';'
    while True:
        tok = p.next()
        up = tok.upper()
        if tok == ";":
            break
        if up == "ABSTRACT":
            ent.abstract = True
        elif up == "SUBTYPE":
            p.expect("OF")
            supers = _name_list(p)
            if len(supers) != 1:
                raise ParseError("entity %s has several supertypes" % ent.name)
            ent.supertype = supers[0]
        elif up == "SUPERTYPE":
            p.expect("OF")
            depth = 0
            while True:
                t = p.next()
                if t == "(":
                    depth += 1
                elif t == ")":
                    depth -= 1
                    if depth == 0:
                        break
    section = "EXPLICIT"
    while True:
        up = p.peek().upper()
        if up == "END_ENTITY":
            p.next()
            p.expect(";")
            break
        if up in _SECTIONS:
            section = p.next().upper()
            continue
        if section == "EXPLICIT":
            _explicit(p, ent)
        elif section == "DERIVE":
            if p.peek().upper() == "SELF" and p.peek(1) == "\\":
                p.next()
                p.next()
                p.next()  # the entity
                p.expect(".")
                ent.derived.add(p.next())
            p.skip_to_semicolon()
        elif section == "INVERSE":
            _inverse(p, ent)
        else:
            p.skip_to_semicolon()
    schema.entities[ent.name] = ent


def _explicit(p, ent):
    if p.peek().upper() == "SELF" and p.peek(1) == "\\":
        p.next()
        p.next()
        p.next()
        p.expect(".")
        name = p.next()
        p.expect(":")
        p.accept("OPTIONAL")
        ent.redeclared[name] = p.type_spec()
        p.expect(";")
        return
    names = [p.next()]
    while p.accept(","):
        names.append(p.next())
    p.expect(":")
    optional = p.accept("OPTIONAL")
    type_ = p.type_spec()
    p.expect(";")
    for n in names:
        ent.attributes.append(Attribute(n, type_, optional))


def _inverse(p, ent):
    name = p.next()
    p.expect(":")
    aggregate, lower, upper = None, 0, -1
    if p.peek().upper() in ("SET", "BAG"):
        aggregate = p.next().upper()
        if p.accept("["):
            lower = p.bound()
            p.expect(":")
            upper = p.bound()
            p.expect("]")
        p.expect("OF")
    target = p.next()
    p.expect("FOR")
    attr = p.next()
    if p.accept("."):  # qualified: Entity.Attribute
        attr = p.next()
    p.expect(";")
    ent.inverses.append(Inverse(name, aggregate, lower, upper, target, attr))


def _skip_block(p, end):
    while p.next().upper() != end:
        pass
    p.expect(";")


def parse(text):
    header = re.match(r"\s*\(\*(.*?)\*\)", text, re.S)
    p = _Parser(tokenize(text))
    p.expect("SCHEMA")
    schema = Schema(p.next())
    p.expect(";")
    if header:
        schema.header_comment = header.group(1).strip("\n")
    while True:
        tok = p.next().upper()
        if tok == "END_SCHEMA":
            break
        if tok == "TYPE":
            _parse_type(p, schema)
        elif tok == "ENTITY":
            _parse_entity(p, schema)
        elif tok == "FUNCTION":
            _skip_block(p, "END_FUNCTION")
        elif tok == "RULE":
            _skip_block(p, "END_RULE")
        elif tok == "PROCEDURE":
            _skip_block(p, "END_PROCEDURE")
        elif tok == "SUBTYPE_CONSTRAINT":
            _skip_block(p, "END_SUBTYPE_CONSTRAINT")
        elif tok in ("USE", "REFERENCE", "CONSTANT"):
            _skip_block(p, "END_CONSTANT") if tok == "CONSTANT" else p.skip_to_semicolon()
        else:
            raise ParseError("unexpected token %s at the schema's top level" % tok)
    return schema
