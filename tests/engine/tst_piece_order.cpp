// When a downloading torrent takes its pieces in order: only while every source
// it is connected to has the whole file.
#include <QtTest>

#include "engine/PieceOrder.h"

// The state is a column of the data table below, and Qt Test stores column values as QVariant, so
// the enum must be known to the meta-type system.
Q_DECLARE_METATYPE(lt::torrent_status::state_t)

class PieceOrderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void inOrder_data() {
        QTest::addColumn<lt::torrent_status::state_t>("state");
        QTest::addColumn<int>("peers");
        QTest::addColumn<int>("seeds");
        QTest::addColumn<bool>("inOrder");
        using S = lt::torrent_status;
        QTest::newRow("seeders and the web seed only") << S::downloading << 3 << 3 << true;
        // Seeds are counted among the peers, so 4 peers with 3 seeds leave one without the whole
        // file.
        QTest::newRow("one other player among them") << S::downloading << 4 << 3 << false;
        QTest::newRow("players only") << S::downloading << 5 << 0 << false;
        // Here 0 seeds equal 0 peers, so comparing the two counts alone would wrongly give true.
        QTest::newRow("nobody connected yet") << S::downloading << 0 << 0 << false;
        QTest::newRow("checking its files") << S::checking_files << 3 << 3 << false;
        QTest::newRow("finished, seeding") << S::seeding << 2 << 2 << false;
    }
    void inOrder() {
        QFETCH(lt::torrent_status::state_t, state);
        QFETCH(int, peers);
        QFETCH(int, seeds);
        QFETCH(bool, inOrder);
        // Fields not set here keep the library's defaults, so a row varies only these three.
        lt::torrent_status st;
        st.state = state;
        st.num_peers = peers;
        st.num_seeds = seeds;
        QCOMPARE(WantsPiecesInOrder(st), inOrder);
    }
};

QTEST_GUILESS_MAIN(PieceOrderTest)
#include "tst_piece_order.moc"
