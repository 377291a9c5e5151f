/*
 * Calls the operator functions directly on an operators file built by the fixture. It covers how
 * SetSourceDb binds the data sources, CheckPassword's comparison ignoring case, the delete right
 * in the fifth rights character, decoding of the stored password, null fields, where the record
 * set is left standing, codes with quotes in them and engine errors. Tests that rewrite a field do
 * it with the table closed, open it again with openOperators, and close it after each round.
 */
#include <gtest/gtest.h>

#include "operators/oper1.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "tests/operators/operatorsdb.h"

namespace {

using operators_test::OperatorsDb;
using operators_test::setField;
using operators_test::storedPassword;

// SetSourceDb only records names: the operators database is always "operator.mdb", while the
// events path is kept as given, non-ASCII letters and spaces included, and neither source is
// opened.
TEST(SetSourceDb, BindsBothSourcesAndOpensNothing) {
    shell::AppState state;
    const QString path = QStringLiteral("/data/Ärchiv 2001/events.mdb");
    operators::SetSourceDb(state, path);
    EXPECT_EQ(state.OperatoriDbs.DatabaseName(), "operator.mdb");
    EXPECT_EQ(QString::fromStdString(state.EventiDbs.DatabaseName()), path);
    EXPECT_FALSE(state.OperatoriDbs.isOpen());
    EXPECT_FALSE(state.EventiDbs.isOpen());
}

class CheckPasswordTest : public OperatorsDb {
protected:
    // Operator 0002's rights string has only four characters, so 0002 has no fifth right at all.
    void SetUp() override { create({{"0001", "Secret", "00001"}, {"0002", "Plain", "1111"}}); }
    // Reads the code of the record the record set currently stands on, or "<null>" if that field
    // is null.
    QString currentCode() {
        return QString::fromStdString(
            state.OperatoriDbs.recordset().field("CodOperatore").value_or("<null>"));
    }
};

struct Attempt {
    const char* code;
    const char* typed;
    bool accepted;
};

// Each attempt runs with the button first hidden and then shown, so an accepted login proves it
// sets the button and a refusal proves it leaves it alone.
TEST_F(CheckPasswordTest, AcceptsOnlyTheOperatorsOwnPasswordIgnoringCase) {
    openOperators();
    const Attempt attempts[] = {
        {"0001", "Secret", true},   {"0001", "secret", true},   {"0001", "SECRET", true},
        {"0001", "Secret ", false}, {"0001", " Secret", false}, {"0001", "Secre", false},
        {"0001", "Secrets", false}, {"0001", "", false},        {"0002", "Secret", false},
        {"0009", "Secret", false},  {"", "Secret", false},
    };
    for (const Attempt& a : attempts) {
        for (bool before : {false, true}) {
            main.visibleDelete = before;
            EXPECT_EQ(operators::CheckPassword(ctx, a.code, a.typed), a.accepted)
                << a.code << " / '" << a.typed << "'";
            // Operator 0001 holds the delete right; a failure changes nothing.
            EXPECT_EQ(main.visibleDelete, a.accepted ? true : before) << a.code << a.typed;
        }
    }
}

// Only a fifth character of '1' shows the button. "11110" has a '0' there, "0001" and "" are too
// short, "00002" and "0000 1" have another character there, and a sixth or seventh character is
// ignored.
TEST_F(CheckPasswordTest, FifthRightDecidesTheDeleteButton) {
    struct Rights {
        const char* accessi;
        bool visible;
    };
    const Rights table[] = {
        {"00001", true}, {"0000111", true}, {"11110", false},  {"0001", false},
        {"", false},     {"00002", false},  {"0000 1", false},
    };
    for (const Rights& r : table) {
        setField(operatorFile(), "0001", "Accessi", QString(r.accessi));
        openOperators();
        // Starting from the opposite value shows that CheckPassword sets the button both ways
        // instead of only turning it on.
        main.visibleDelete = !r.visible;
        EXPECT_TRUE(operators::CheckPassword(ctx, "0001", "Secret")) << r.accessi;
        EXPECT_EQ(main.visibleDelete, r.visible) << "'" << r.accessi << "'";
        state.OperatoriDbs.Close();
    }
}

// The stored text is trimmed of spaces and its last character dropped before decoding, so 'A', 'z'
// or surrounding spaces make no difference. Case folding also works beyond ASCII, as "Ünïcø"
// matches "üNÏCØ".
TEST_F(CheckPasswordTest, StoredFormDecodesFromTrimmedValueWithoutItsLastCharacter) {
    struct Stored {
        const char* what;
        QString stored;
        QString typed;
        bool accepted;
    };
    const Stored table[] = {
        {"last character A", storedPassword("Secret", 'A'), "Secret", true},
        {"last character z", storedPassword("Secret", 'z'), "Secret", true},
        {"spaces around", "  " + storedPassword("Secret") + "  ", "Secret", true},
        {"beyond ASCII", storedPassword(QStringLiteral("Ünïcø")), QStringLiteral("üNÏCØ"), true},
        // One character decodes to nothing: only an empty typed password
        // matches, and the dialog never passes one.
        {"single character", "Q", "Q", false},
        {"single character, empty typed", "Q", "", true},
    };
    for (const Stored& s : table) {
        setField(operatorFile(), "0001", "Password", s.stored);
        openOperators();
        EXPECT_EQ(operators::CheckPassword(ctx, "0001", s.typed), s.accepted) << s.what;
        state.OperatoriDbs.Close();
    }
}

// A null password refuses 0001 even with "Secret", and null rights refuse 0002 even with "Plain";
// in both cases the button keeps its earlier value.
TEST_F(CheckPasswordTest, NullFieldsFailAndLeaveTheButtonAlone) {
    setField(operatorFile(), "0001", "Password", std::nullopt);
    setField(operatorFile(), "0002", "Accessi", std::nullopt);
    openOperators();
    for (const char* code : {"0001", "0002"}) {
        for (bool before : {false, true}) {
            main.visibleDelete = before;
            EXPECT_FALSE(
                operators::CheckPassword(ctx, code, code == QString("0001") ? "Secret" : "Plain"))
                << code;
            EXPECT_EQ(main.visibleDelete, before) << code;
        }
    }
}

// OperatorExists leaves the record set on the operator it found, and CheckPassword moves it to the
// checked operator even when the password is wrong.
TEST_F(CheckPasswordTest, FoundOperatorStaysCurrent) {
    openOperators();
    EXPECT_TRUE(operators::OperatorExists(state, "0002"));
    EXPECT_EQ(currentCode(), "0002");
    // The check seeks again, whatever the record set stood on.
    EXPECT_FALSE(operators::CheckPassword(ctx, "0001", "wrong"));
    EXPECT_EQ(currentCode(), "0001");
    EXPECT_TRUE(operators::CheckPassword(ctx, "0002", "plain"));
    EXPECT_EQ(currentCode(), "0002");
}

// Quotes are matched as literal characters: "''''" finds only the code of four quotes, "''" finds
// nothing, and codes that would change a query built from raw text find no operator.
TEST_F(OperatorsDb, QuotesInACodeAreLookedUpAsText) {
    create({{"0001", "Secret", "00001"}, {"O'Br", "Irish", "00001"}, {"''''", "Quotes", "00000"}});
    openOperators();
    struct Lookup {
        const char* code;
        bool found;
    };
    const Lookup table[] = {
        {"O'Br", true},        {"''''", true},   {"'", false},
        {"''", false},         {"O'B", false},   {"0001' OR 'a'='a", false},
        {"x' OR ''='", false}, {"0001'", false},
    };
    for (const Lookup& l : table) {
        EXPECT_EQ(operators::OperatorExists(state, l.code), l.found) << l.code;
    }
    EXPECT_TRUE(operators::CheckPassword(ctx, "O'Br", "Irish"));
    EXPECT_TRUE(operators::CheckPassword(ctx, "''''", "Quotes"));
    EXPECT_FALSE(operators::CheckPassword(ctx, "'", ""));
}

TEST_F(OperatorsDb, EngineErrorsReachTheCaller) {
    create({{"0001", "Secret", "00001"}});
    // Never refreshed: the operators data source is not open.
    EXPECT_THROW(operators::OperatorExists(state, "0001"), db::DbError);
    // With the source never opened, both the existence check and the password check throw DbError
    // instead of returning false.
    EXPECT_THROW(operators::CheckPassword(ctx, "0001", "Secret"), db::DbError);

    // A table without the rights field.
    testing_support::exec(operatorFile(), "ALTER TABLE Operatori DROP COLUMN Accessi");
    // With the Accessi column dropped, the right password still ends in DbError, and the button
    // stays hidden.
    openOperators();
    main.visibleDelete = false;
    EXPECT_THROW(operators::CheckPassword(ctx, "0001", "Secret"), db::DbError);
    EXPECT_FALSE(main.visibleDelete);
}

}  // namespace
