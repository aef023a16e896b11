/*
 * mapping_xlsx: writes an .xlsx workbook from a readable text description.
 *
 *   mapping_xlsx <input.txt> <output.xlsx>
 *
 * Input format (UTF-8, one spreadsheet row per line):
 *   [sheet NAME]      starts a new sheet named NAME; its rows follow, the first line is row 0
 *   # ...             a comment line (only when '#' is the first character of the line)
 *   (empty line)      ignored
 *   a | b | c         the cells of one row, from column 0; each cell is trimmed of spaces and tabs;
 *                     an empty cell writes nothing
 *   "  x, y  "        a cell in double quotes keeps its text exactly ("" stands for one quote)
 *   {num:3.5}         a number cell, {bool:1} / {bool:0} a boolean cell, {blank} a blank cell
 *   {row}             a row holding no cell at all (as the whole line)
 */
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xlsxwriter.h>

enum { MAX_LINE = 1 << 16, MAX_SHEETS = 64 };

static const char* inputName = "";
static long lineNumber = 0;

static void fail(const char* what) {
    fprintf(stderr, "%s:%ld: %s\n", inputName, lineNumber, what);
    exit(1);
}

static char* trim(char* s) {
    while (*s == ' ' || *s == '\t')
        ++s;
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        s[--n] = '\0';
    return s;
}

/* Splits the row text at '|' outside double quotes. Each piece is written into cell. */
static void writeRow(lxw_worksheet* sheet, lxw_row_t row, char* text) {
    lxw_col_t col = 0;
    char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        char cell[MAX_LINE];
        size_t n = 0;
        int quoted = 0;
        if (*p == '"') {
            quoted = 1;
            ++p;
            for (;;) {
                if (*p == '\0' || *p == '\n' || *p == '\r')
                    fail("unterminated quoted cell");
                if (*p == '"') {
                    if (p[1] == '"') {
                        cell[n++] = '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                cell[n++] = *p++;
            }
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
                ++p;
            if (*p != '|' && *p != '\0')
                fail("text after a quoted cell");
            cell[n] = '\0';
        } else {
            while (*p != '|' && *p != '\0')
                cell[n++] = *p++;
            cell[n] = '\0';
        }
        char* value = quoted ? cell : trim(cell);
        if (quoted) {
            if (worksheet_write_string(sheet, row, col, value, NULL) != LXW_NO_ERROR)
                fail("cannot write a text cell");
        } else if (strncmp(value, "{num:", 5) == 0) {
            char* end = NULL;
            errno = 0;
            double d = strtod(value + 5, &end);
            if (errno != 0 || end == value + 5 || strcmp(end, "}") != 0)
                fail("bad {num:...} cell");
            worksheet_write_number(sheet, row, col, d, NULL);
        } else if (strcmp(value, "{bool:1}") == 0 || strcmp(value, "{bool:0}") == 0) {
            worksheet_write_boolean(sheet, row, col, value[6] == '1', NULL);
        } else if (strcmp(value, "{blank}") == 0) {
            lxw_format* fmt = NULL;
            worksheet_write_blank(sheet, row, col, fmt);
        } else if (value[0] != '\0') {
            if (worksheet_write_string(sheet, row, col, value, NULL) != LXW_NO_ERROR)
                fail("cannot write a text cell");
        }
        if (*p != '|')
            break;
        ++p;
        ++col;
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: mapping_xlsx <input.txt> <output.xlsx>\n");
        return 2;
    }
    inputName = argv[1];
    FILE* in = fopen(argv[1], "r");
    if (in == NULL) {
        fprintf(stderr, "%s: cannot open: %s\n", argv[1], strerror(errno));
        return 1;
    }
    lxw_workbook* book = workbook_new(argv[2]);
    if (book == NULL) {
        fprintf(stderr, "%s: cannot create workbook\n", argv[2]);
        return 1;
    }
    lxw_worksheet* sheet = NULL;
    lxw_row_t row = 0;
    static char line[MAX_LINE];
    while (fgets(line, sizeof line, in) != NULL) {
        ++lineNumber;
        if (strchr(line, '\n') == NULL && !feof(in))
            fail("line too long");
        if (line[0] == '#')
            continue;
        char* text = trim(line);
        if (text[0] == '\0')
            continue;
        if (strncmp(text, "[sheet ", 7) == 0) {
            size_t n = strlen(text);
            if (text[n - 1] != ']')
                fail("sheet line must end with ']'");
            text[n - 1] = '\0';
            sheet = workbook_add_worksheet(book, text + 7);
            if (sheet == NULL)
                fail("cannot add the sheet (a duplicate or an invalid name)");
            row = 0;
            continue;
        }
        if (sheet == NULL)
            fail("a row before the first [sheet ...] line");
        if (strcmp(text, "{row}") != 0)
            writeRow(sheet, row, text);
        ++row;
    }
    fclose(in);
    if (sheet == NULL)
        fail("no sheet");
    lxw_error err = workbook_close(book);
    if (err != LXW_NO_ERROR) {
        fprintf(stderr, "%s: %s\n", argv[2], lxw_strerror(err));
        return 1;
    }
    return 0;
}
