/*
 * Drives the registry commands as the page would, by name and JSON arguments, and checks the reply
 * together with the registry, the folders and the files kept per vault. The fixture swaps the
 * folder picker, the trash and the file manager for fakes whose answers or failures a test sets
 * beforehand. Most commands go through call(), while pick() also plays the main loop, because that
 * command waits for it. Name and id rules are tested directly on the functions as well. Several
 * tests edit the registry or its file by hand to reach states that the commands do not produce.
 */
#include "desktop/src/vaults/registry_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/json_text.hpp"
#include "common/random.hpp"
#include "common/utf8.hpp"
#include "desktop/src/lib/command_table.hpp"
#include "desktop/src/platform/fake_folder_dialog.hpp"
#include "desktop/src/platform/fake_opener.hpp"
#include "desktop/src/platform/fake_trash.hpp"
#include "desktop/src/vaults/managed.hpp"
#include "desktop/src/vaults/registry.hpp"
#include "desktop/testing/vaults.hpp"
#include "desktop/src/vaults/watch.hpp"
#include "testsupport/eventually.hpp"

namespace korvel::desktop::testing {
namespace {

namespace stdfs = std::filesystem;

// Two different ids in the hyphenated form; a test that needs a change of link goes from one to
// the other.
constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kOtherUuid = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

Reply err(std::string_view text) { return Reply::error(std::string(text)); }

// Puts the fakes in place of the platform services before a test body runs, and offers shortcuts
// to the registry and to the paths that belong to a vault id.
class RegistryCommandsTest : public VaultsFixture {
 protected:
  RegistryCommandsTest() {
    // Made here and not at its declaration, unlike the other fakes, because its bin lies in the
    // fixture's temporary folder.
    trash = std::make_shared<FakeTrash>(temp() / "bin");
    t_.platform->folder_dialog = dialog;
    t_.platform->trash = trash;
    t_.platform->opener = opener;
    t_.platform->home_folder = temp() / "home";
    // The folder has to exist: the pick command resolves home first and skips its home check when
    // that fails.
    stdfs::create_directories(temp() / "home");
  }


  // local_vault_pick runs on a worker that waits for the main thread to show the picker: play the
  // main loop until the answer arrives.
  Reply pick() {
    ReplyCollector replies;
    CommandCall c;
    c.name = "local_vault_pick";
    // Only starts the command; the reply comes later through the callback, from the worker.
    EXPECT_TRUE(dispatch_app_command(app(), std::move(c), replies.callback()));
    testsupport::eventually([&] {
      // The picker task may be queued at any moment after the dispatch, so the queue is run again
      // on each round until a reply is in.
      t_.shell->run_main_queue();
      return !replies.replies().empty();
    });
    const auto got = replies.replies();
    // More than one reply would be a failure as well, not just none.
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? Reply::error("<no reply>") : got[0];
  }

  stdfs::path root() { return managed_vaults_root(app()); }
  // Gives a fresh copy of the list. Keep it in a variable before taking a pointer into it with
  // find_vault_by_path.
  std::vector<LocalVault> registry() { return load_vault_registry(vaults(), app()); }
  LocalVault record(const std::string& id) { return find_vault_record(vaults(), app(), id); }
  // Creates a managed vault through the command; gives its record.
  LocalVault create(const std::string& name) {
    const Reply r = call("local_vault_create", {{"name", name}});
    EXPECT_EQ(r.kind, Reply::Kind::Json) << r.body;
    for (const auto& v : registry()) {
      // The reply is the record's own JSON, so comparing the texts finds the record without
      // parsing.
      if (write_local_vault(v) == r.body) return v;
    }
    ADD_FAILURE() << "created vault not in the registry: " << r.body;
    return {};
  }
  // Joins the id in unchecked, as the commands do after their own check of the id.
  stdfs::path state_file(const std::string& id) { return config() / "vault-state" / (id + ".json"); }
  // The suffix names the files beside the database, such as "-wal"; without one it is the database
  // itself.
  stdfs::path index_file(const std::string& id, const std::string& suffix = "") {
    return config() / "index" / (id + ".sqlite" + suffix);
  }

  std::shared_ptr<FakeFolderDialog> dialog = std::make_shared<FakeFolderDialog>();
  std::shared_ptr<FakeTrash> trash;
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
};

// Every message of these commands, word for word, from the call that raises it.
TEST_F(RegistryCommandsTest, MessageTexts) {
  // Three vaults in all: one linked from outside the root and two managed. The count is checked
  // again after the failing calls.
  const std::string linked = add_vault(temp() / "linked");
  const LocalVault managed = create("Managed");
  create("Projects");
  const std::string name_chars = "A vault name cannot start with a dot or contain / \\ : * ? \" < > |.";
  const std::string length = "Give the vault a name of up to 100 characters.";
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string text;
  };
  // Rows need no order, since each one fails and changes nothing. Blank text, here with the
  // ideographic space U+3000, trims to nothing and so gets the length message. The literal "a\x01"
  // "b" is in two parts because a hex escape would otherwise swallow the "b" as a further digit.
  const std::vector<Case> cases = {
      {"local_vault_create", {{"name", ""}}, length},
      {"local_vault_create", {{"name", " \t\u3000 "}}, length},
      {"local_vault_create", {{"name", std::string(101, 'a')}}, length},
      {"local_vault_create", {{"name", ".hidden"}}, name_chars},
      {"local_vault_create", {{"name", "~$temp"}}, name_chars},
      {"local_vault_create", {{"name", "ends."}}, name_chars},
      {"local_vault_create", {{"name", ".."}}, name_chars},
      {"local_vault_create", {{"name", "a/b"}}, name_chars},
      {"local_vault_create", {{"name", "a\\b"}}, name_chars},
      {"local_vault_create", {{"name", "a:b"}}, name_chars},
      {"local_vault_create", {{"name", "a*b"}}, name_chars},
      {"local_vault_create", {{"name", "a?b"}}, name_chars},
      {"local_vault_create", {{"name", "a\"b"}}, name_chars},
      {"local_vault_create", {{"name", "a<b"}}, name_chars},
      {"local_vault_create", {{"name", "a>b"}}, name_chars},
      {"local_vault_create", {{"name", "a|b"}}, name_chars},
      {"local_vault_create", {{"name", "a\x01" "b"}}, name_chars},
      {"local_vault_create", {{"name", "a\u0085b"}}, name_chars},
      {"local_vault_create", {{"name", "a\x7f"}}, name_chars},
      {"local_vault_create", {{"name", "  Projects "}}, "There is already a vault named \u201cProjects\u201d."},
      {"local_vault_mirror", {{"remoteId", "not-a-uuid"}, {"name", "Team"}}, "invalid vault id"},
      {"local_vault_link", {{"id", linked}, {"remoteId", "1234"}}, "invalid vault id"},
      {"local_vault_link", {{"id", "no-such-vault"}, {"remoteId", kUuid}}, "unknown vault"},
      {"local_vault_forget", {{"id", "no-such-vault"}}, "unknown vault"},
      {"local_vault_forget", {{"id", managed.id}},
       "This vault is a folder in Documents \u203a Korvel. To remove it, move its folder out of there."},
      {"local_vault_trash", {{"id", "no-such-vault"}}, "unknown vault"},
      {"local_vault_trash", {{"id", linked}}, "Only vaults in Documents \u203a Korvel can be moved to the Trash."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.args), err(c.text)) << c.command << " " << c.args.dump();
  }
  // Nothing above made a folder or changed the registry.
  EXPECT_EQ(managed_vault_folders(root()), (std::vector<std::string>{"Managed", "Projects"}));
  // Still the three from the start: the linked one, "Managed" and "Projects".
  EXPECT_EQ(registry().size(), 3u);

  // From here on the trash refuses, which shows that its own words follow the fixed prefix.
  trash->fail_with("Permission denied");
  EXPECT_EQ(call("local_vault_trash", {{"id", managed.id}}), err("Error during a `trash` operation: Permission denied"));
  // The record stays registered and its folder where it was.
  EXPECT_EQ(record(managed.id).path, managed.path);
  EXPECT_TRUE(stdfs::is_directory(managed.path));

  dialog->push_folder("/");
  EXPECT_EQ(pick(), err("Choose a folder for your notes, not the whole disk or your home folder."));
  // One title means that the picker was shown once, by the pick just above.
  EXPECT_EQ(dialog->titles(), std::vector<std::string>{"Choose a folder for your vault"});
}

// Calls the check directly with names as they are after trimming. "~tilde" passes and "~$x" does
// not, so it is the pair "~$" at the start that is refused, not the tilde or the dollar sign
// alone.
TEST_F(RegistryCommandsTest, NameRules) {
  struct Case {
    std::string name;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"Projects", true},
      {std::string(100, 'x'), true},
      {std::string(101, 'x'), false},
      {[] {
         std::string s;
         // Would fail if the limit counted bytes.
         for (int i = 0; i < 100; ++i) s += "\u00e9";  // 100 characters, 200 bytes
         return s;
       }(),
       true},
      {"a.b", true},
      {"$money", true},
      {"~tilde", true},
      {"Caf\u00e9 \u2014 notes", true},
      {"", false},
      {".x", false},
      {"~$x", false},
      {"x.", false},
      {"tab\there", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!vault_name_problem(c.name).has_value(), c.ok) << c.name;
  }
  // The trim has to know Unicode spaces too: the no-break space, the em space and the ideographic
  // space go, while a space inside a name stays.
  EXPECT_EQ(utf8::trim_white_space("\u00a0\u2003 Projects \t\n\u3000"), "Projects");
  EXPECT_EQ(utf8::trim_white_space("  a b  "), "a b");
}

TEST_F(RegistryCommandsTest, CreateTrimsAndRegistersAManagedVault) {
  // Ends in an em space, which must not become part of the folder name.
  const Reply r = call("local_vault_create", {{"name", "  Projects \u2003"}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  const stdfs::path folder = root() / "Projects";
  EXPECT_TRUE(stdfs::is_directory(folder));
  const auto list = registry();
  // The pointer leads into the local list, which therefore has to be a named variable.
  const LocalVault* v = find_vault_by_path(list, folder.string());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->name, "Projects");
  EXPECT_TRUE(v->managed);
  EXPECT_FALSE(v->remote_id);
  EXPECT_TRUE(rnd::is_uuid(v->id));
  // The reply must equal what the registry holds after the sync, not a record put together for the
  // answer.
  EXPECT_EQ(r.body, write_local_vault(*v));

  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "\u00e9";
  // The longest name allowed also has to work on disk: 100 characters, 200 bytes.
  EXPECT_EQ(call("local_vault_create", {{"name", long_name}}).kind, Reply::Kind::Json);
  EXPECT_TRUE(stdfs::is_directory(root() / long_name));

  // A file in the way counts as an existing vault too.
  put(root() / "Loose", "x");
  EXPECT_EQ(call("local_vault_create", {{"name", "Loose"}}), err(vault_exists_text("Loose")));
}

// Rows cover each accepted form and near misses of them. Braces or the "urn:uuid:" prefix around
// 32 bare digits are refused, since those two forms need the hyphens: they come to 34 and 41
// characters, lengths that no form has. The row with underscores has the right length of 36 but
// fails at the hyphen places.
TEST_F(RegistryCommandsTest, RemoteIdForms) {
  struct Case {
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"0f8fad5bd9cb469fa16570867728950e", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", true},
      {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e0", false},
      {"0f8fad5b_d9cb_469f_a165_70867728950e", false},
      {"0f8fad5bd9cb469fa16570867728950g", false},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e", false},
      {"{0f8fad5bd9cb469fa16570867728950e}", false},
      {"urn:uuid:0f8fad5bd9cb469fa16570867728950e", false},
      {"../../../etc/passwd-0000-0000-000000000", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_remote_id(c.text), c.ok) << c.text;
}

// Works through the steps of the clean-up: trim, replace, cut to the limit, strip, trim again.
// "a/b:c" becomes "a-b-c", and a name of 120 characters keeps its first 100.
TEST_F(RegistryCommandsTest, MirrorBaseNames) {
  EXPECT_EQ(mirror_base_name("  ..Team..  "), "Team");
  EXPECT_EQ(mirror_base_name("a/b:c"), "a-b-c");
  EXPECT_EQ(mirror_base_name(""), "Vault");
  // Nothing is left after the strip, so the fallback name is used.
  EXPECT_EQ(mirror_base_name("..."), "Vault");
  EXPECT_EQ(mirror_base_name(" . ~ "), "~");  // the inner space stops the strip; the trim leaves "~"
  EXPECT_EQ(mirror_base_name("~$x"), "$x");
  EXPECT_EQ(mirror_base_name("line\nbreak"), "line-break");
  EXPECT_EQ(mirror_base_name(std::string(120, 'z')), std::string(100, 'z'));
  // The third character is the last one taken; ">" and "c" are never reached.
  EXPECT_EQ(sanitize_vault_name("a<b>c", 3), "a-b");
}

TEST_F(RegistryCommandsTest, MirrorNamesFoldersAndReusesTheEmptyFirstVault) {
  // The first vault "Notes" is empty and unlinked: mirroring "Notes" takes it over.
  call("local_vaults_list");
  // Listing has just registered the first vault, so there is a record to take over.
  const LocalVault notes = registry().at(0);
  Reply r = call("local_vault_mirror", {{"remoteId", kUuid}, {"name", "Notes"}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  // The same record id now carries the link, which shows that the vault was reused and not
  // replaced.
  EXPECT_EQ(record(notes.id).remote_id, std::optional<std::string>(kUuid));
  EXPECT_EQ(registry().size(), 1u);
  // Already linked: that vault, whatever the name.
  EXPECT_EQ(call("local_vault_mirror", {{"remoteId", kUuid}, {"name", "Other"}}), r);
  EXPECT_EQ(registry().size(), 1u);

  // The file makes "Team" a folder with content. The command's first sync registers it without a
  // link, but it is not empty, so the name moves on to "Team 2".
  put(root() / "Team" / "a.md", "x");
  r = call("local_vault_mirror", {{"remoteId", kOtherUuid}, {"name", " ..Team.. "}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  EXPECT_NE(r.body.find("\"name\":\"Team 2\""), std::string::npos) << r.body;
  EXPECT_TRUE(stdfs::is_directory(root() / "Team 2"));

  // "Team 2" is linked by now, and this file fills it too, so the next mirror of "Team" has to
  // reach "Team 3".
  put(root() / "Team 2" / "b.md", "x");
  // An empty folder that no record names is not taken either.
  stdfs::create_directories(root() / ".hidden");
  // Differs from kOtherUuid in its last digit, so it stands for another account vault, besides
  // having braces and capitals.
  const std::string upper = "{7C9E6679-7425-40DE-944B-E07FC1F90AE8}";
  r = call("local_vault_mirror", {{"remoteId", upper}, {"name", "Team"}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  const auto list = registry();
  const LocalVault* team3 = find_vault_by_path(list, (root() / "Team 3").string());
  ASSERT_NE(team3, nullptr);
  // Stored exactly as received.
  EXPECT_EQ(team3->remote_id, std::optional<std::string>(upper));
  EXPECT_TRUE(team3->managed);
  EXPECT_EQ(r.body, write_local_vault(*team3));

  // A name that sanitises to nothing.
  r = call("local_vault_mirror", {{"remoteId", "aaaaaaaabbbbccccddddeeeeeeeeeeee"}, {"name", " ... "}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  // " ... " trims to "...", loses its dots and falls back to "Vault".
  EXPECT_TRUE(stdfs::is_directory(root() / "Vault"));
  // A name with separators stays one folder inside the root.
  r = call("local_vault_mirror", {{"remoteId", "aaaaaaaabbbbccccddddeeeeeeeeeee1"}, {"name", "../../x:y"}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  // Traced: "../../x:y" turns into "..-..-x-y" once the separators are replaced, and stripping the
  // leading dots leaves "-..-x-y".
  EXPECT_TRUE(stdfs::is_directory(root() / "-..-x-y"));
}

// The change lock is not re-entrant, so the saved hook runs once the change has let it go: there it
// may read the registry and even sync it again (as the service restart does), and it sees the
// change. Each command that nests syncs and saves inside one change is a row; a lock taken twice
// on one thread would hang here until the test's time-out.
TEST_F(RegistryCommandsTest, TheSavedHookReadsAndSyncsTheRegistryAfterEachChange) {
  // What one run of the hook saw: the number of records when it read the registry, and the number
  // after it had synced it.
  struct Seen {
    std::size_t records = 0;
    std::size_t synced = 0;
  };
  std::vector<Seen> seen;
  // The sync inside the hook finds the folders already matched. If it saved again, the hook would
  // run once more and seen would hold more than one entry.
  vaults().on_registry_saved = [&](const App& a) {
    seen.push_back({load_vault_registry(vaults(), a).size(), sync_managed_vaults(vaults(), a).size()});
  };
  call("local_vaults_list");  // registers the first vault "Notes"
  ASSERT_EQ(registry().size(), 1u);
  // This is the managed vault "Notes"; the link row ties it to an account vault.
  const std::string linked_id = registry().at(0).id;
  stdfs::create_directories(temp() / "linked");

  struct Case {
    std::string what;
    std::function<Reply()> call;
    std::size_t records_after;
  };
  // The rows build on one another and must keep their order. The count starts at 1 for "Notes",
  // goes to 2 with "Made" and 3 with "Mirror", stays at 3 for the link, and falls to 2 when "Made"
  // is trashed. The trash row looks up its id when it is called, because "Made" does not exist
  // while this table is built.
  const Case cases[] = {
      {"create", [&] { return call("local_vault_create", {{"name", "Made"}}); }, 2},
      {"mirror (a sync and a link in one change)",
       [&] { return call("local_vault_mirror", {{"remoteId", kUuid}, {"name", "Mirror"}}); }, 3},
      {"link", [&] { return call("local_vault_link", {{"id", linked_id}, {"remoteId", kOtherUuid}}); }, 3},
      {"trash (a sync and a removal in one change)",
       [&] { return call("local_vault_trash", {{"id", find_vault_by_path(registry(), (root() / "Made").string())->id}}); },
       2},
  };
  for (const auto& c : cases) {
    // Drops what earlier rows and the set-up left behind, so the count below belongs to this row
    // alone.
    seen.clear();
    const Reply r = c.call();
    EXPECT_NE(r.kind, Reply::Kind::Error) << c.what << ": " << r.body;
    // Holds for mirror and trash too, which sync and save within a single change.
    ASSERT_EQ(seen.size(), 1u) << c.what << ": the hook runs once per change";
    EXPECT_EQ(seen[0].records, c.records_after) << c.what;
    EXPECT_EQ(seen[0].synced, c.records_after) << c.what;
  }
}

TEST_F(RegistryCommandsTest, LinkChangesTheRemoteAndClearsSyncState) {
  const std::string id = add_vault(temp() / "linked");
  // Stands for the stored state of the vault; whether it survives shows if the link counted as
  // changed.
  put(state_file(id), "{\"cursor\":1}");
  // No remote id on a vault that has none: nothing changes, the state stays, the file is written.
  stdfs::remove(registry_file());
  Reply r = call("local_vault_link", {{"id", id}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  EXPECT_NE(r.body.find("\"remoteId\":null"), std::string::npos);
  EXPECT_TRUE(stdfs::exists(state_file(id)));
  EXPECT_TRUE(stdfs::exists(registry_file()));

  r = call("local_vault_link", {{"id", id}, {"remoteId", kUuid}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  EXPECT_EQ(record(id).remote_id, std::optional<std::string>(kUuid));
  // Going from no link to a link is already a change, so the state goes.
  EXPECT_FALSE(stdfs::exists(state_file(id)));

  // The same id again keeps new state; null clears the link and the state.
  put(state_file(id), "{}");
  call("local_vault_link", {{"id", id}, {"remoteId", kUuid}});
  // The id is the same text as before, so the state put back above must survive.
  EXPECT_TRUE(stdfs::exists(state_file(id)));
  // An explicit null does the same as leaving remoteId out, but this time there is a link to
  // clear.
  r = call("local_vault_link", {{"id", id}, {"remoteId", nullptr}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  EXPECT_FALSE(record(id).remote_id);
  EXPECT_FALSE(stdfs::exists(state_file(id)));
  // The reply shows the record after the change, with the link already gone.
  EXPECT_EQ(r.body, write_local_vault(record(id)));
}

TEST_F(RegistryCommandsTest, ForgetRemovesEverythingButTheFolder) {
  const stdfs::path folder = temp() / "linked";
  const std::string id = add_vault(folder);
  // A second vault that must come through untouched, with its record and its index.
  const std::string keep = add_vault(temp() / "other");
  put(folder / "note.md", "hello");
  put(state_file(id), "{}");
  // The database and both of its side files, so that a forgotten suffix shows up below.
  for (const char* suffix : {"", "-wal", "-shm"}) put(index_file(id, suffix), "db");
  put(index_file(keep), "db");

  EXPECT_EQ(call("local_vault_forget", {{"id", id}}), Reply::null());
  ASSERT_EQ(registry().size(), 1u);
  EXPECT_EQ(registry()[0].id, keep);
  for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(stdfs::exists(index_file(id, suffix))) << suffix;
  EXPECT_FALSE(stdfs::exists(state_file(id)));
  EXPECT_TRUE(stdfs::exists(index_file(keep)));
  // The notes themselves stay where they are; only the program's own data about the vault goes.
  EXPECT_EQ(slurp(folder / "note.md"), "hello");
  // The record is gone, so a second attempt no longer finds the id.
  EXPECT_EQ(call("local_vault_forget", {{"id", id}}), err("unknown vault"));
}

TEST_F(RegistryCommandsTest, ForgetOfAnIdThatCouldNameOtherFilesTouchesNoFile) {
  // A hand-edited registry: the id would reach outside the state and index folders.
  const std::string id = add_vault(temp() / "linked", "../settings");
  // The file that the id would hit: "vault-state/../settings.json" is config's settings.json.
  put(config() / "settings.json", "{}");
  // Makes the state folder exist. Without it the path through ".." would not resolve, and the
  // settings file would survive whether or not the id was checked.
  put(config() / "vault-state" / "x.json", "{}");
  EXPECT_EQ(call("local_vault_forget", {{"id", id}}), Reply::null());
  // The record itself is still removed; the check of the id holds back only the deletion of files.
  EXPECT_TRUE(registry().empty());
  EXPECT_EQ(slurp(config() / "settings.json"), "{}");
}

// The whole way of a successful trash: the folder lands in the bin with its content, and then the
// record, the state file and the index files go as they do for forget.
TEST_F(RegistryCommandsTest, TrashMovesAManagedVaultAndForgetsIt) {
  const LocalVault v = create("Old");
  put(stdfs::path(v.path) / "note.md", "bye");
  put(state_file(v.id), "{}");
  put(index_file(v.id), "db");
  put(index_file(v.id, "-wal"), "db");

  EXPECT_EQ(call("local_vault_trash", {{"id", v.id}}), Reply::null());
  // One entry for the folder as a whole, not one for each file in it.
  EXPECT_EQ(trash->moved(), std::vector<stdfs::path>{stdfs::path(v.path)});
  EXPECT_FALSE(stdfs::exists(v.path));
  EXPECT_EQ(slurp(trash->bin() / "Old" / "note.md"), "bye");
  EXPECT_THROW(record(v.id), CommandError);
  EXPECT_FALSE(stdfs::exists(state_file(v.id)));
  EXPECT_FALSE(stdfs::exists(index_file(v.id)));
  EXPECT_FALSE(stdfs::exists(index_file(v.id, "-wal")));
}

TEST_F(RegistryCommandsTest, TrashOfAVaultWhoseFolderHasGoneIsUnknown) {
  const LocalVault v = create("Gone");
  // Removed behind the program's back; the sync at the start of the command notices and drops the
  // record.
  stdfs::remove_all(v.path);
  EXPECT_EQ(call("local_vault_trash", {{"id", v.id}}), err("unknown vault"));
  EXPECT_TRUE(trash->moved().empty());
}

TEST_F(RegistryCommandsTest, TrashNeverTakesTheRootOrItsParent) {
  // Hand-edited records that sit "directly in the root" by their parent but name no vault folder.
  create("Keep");
  const std::string root_text = root().string();
  auto list = registry();
  // The last part of these paths is ".." or ".", so their parent is the root itself although they
  // lead to the root's parent and to the root.
  list.push_back({"parent-id", "Up", root_text + "/..", std::nullopt, true});
  list.push_back({"self-id", "Self", root_text + "/.", std::nullopt, true});
  // Saved directly, because no command would register such paths.
  save_vault_registry(vaults(), app(), list);
  for (const char* id : {"parent-id", "self-id"}) {
    // The answer is the refusal and not "unknown vault", so the records outlive the sync and it is
    // the check of the folder's name that stops them.
    EXPECT_EQ(call("local_vault_trash", {{"id", id}}), err(kTrashLinkedText)) << id;
  }
  EXPECT_TRUE(trash->moved().empty());
  EXPECT_TRUE(stdfs::is_directory(root() / "Keep"));
}

TEST_F(RegistryCommandsTest, RootAndReveal) {
  const stdfs::path r = root();
  EXPECT_EQ(call("local_vaults_root"), Reply::json_text(json_text::quoted(r.string())));
  EXPECT_EQ(call("local_vaults_reveal"), Reply::null());
  EXPECT_EQ(opener->revealed(), std::vector<stdfs::path>{r});
  opener->fail_with("No application is registered as handling this file");
  // The opener's own words come back as the error, with nothing put in front.
  EXPECT_EQ(call("local_vaults_reveal"), err("No application is registered as handling this file"));
}

TEST_F(RegistryCommandsTest, RootFailsWithTheSystemsText) {
  // A plain file takes the place of the root folder, so the root cannot be made or used.
  put(documents() / "Korvel", "a file where the root should be");
  const Reply r = call("local_vaults_root");
  EXPECT_EQ(r.kind, Reply::Kind::Error);
  // Just the common part is checked, so the test does not depend on which system error comes up.
  EXPECT_NE(r.body.find("(os error "), std::string::npos) << r.body;
}

TEST_F(RegistryCommandsTest, PickRegistersAFolderOnceAndRefusesHomeAndDisk) {
  const stdfs::path home = temp() / "home";
  // Lies inside home on purpose: home itself is refused, but a folder within it is a fine choice.
  const stdfs::path folder = home / "My Notes";
  stdfs::create_directories(folder);

  // The picker only shows when the main loop runs it.
  dialog->push_cancel();
  // Cancelling is no error; the page gets null.
  EXPECT_EQ(pick(), Reply::null());

  dialog->push_folder(folder);
  const Reply added = pick();
  ASSERT_EQ(added.kind, Reply::Kind::Json) << added.body;
  auto list = registry();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "My Notes");
  // The path is stored with its links resolved, which is what lets the shortcut below be
  // recognised.
  EXPECT_EQ(list[0].path, stdfs::canonical(folder).string());
  EXPECT_FALSE(list[0].managed);
  EXPECT_FALSE(list[0].remote_id);
  EXPECT_EQ(added.body, write_local_vault(list[0]));

  // Already registered (here reached through a link): that record, nothing written.
  stdfs::create_directory_symlink(folder, temp() / "shortcut");
  // The file is kept aside and removed, so that its absence after the pick proves that nothing was
  // saved; afterwards it is put back.
  const std::string before = slurp(registry_file());
  stdfs::remove(registry_file());
  dialog->push_folder(temp() / "shortcut");
  EXPECT_EQ(pick(), added);
  EXPECT_FALSE(stdfs::exists(registry_file()));
  put(registry_file(), before);

  const Reply refused = err(kPickRefusedText);
  stdfs::create_directory_symlink(home, temp() / "home-link");
  // The disk root, then home in three spellings: plain, through a link and with a trailing dot.
  // They compare equal to home only once they are resolved.
  for (const stdfs::path& p : {stdfs::path("/"), home, temp() / "home-link", home / "."}) {
    dialog->push_folder(p);
    EXPECT_EQ(pick(), refused) << p;
  }
  // An error reported by the picker itself passes through word for word.
  dialog->push_error("not a local folder: sftp://host/x");
  EXPECT_EQ(pick(), err("not a local folder: sftp://host/x"));
  put(home / "file.txt", "x");
  dialog->push_folder(home / "file.txt");
  EXPECT_EQ(pick(), err("not a folder"));
  dialog->push_folder(home / "missing");
  EXPECT_EQ(pick(), err("No such file or directory (os error 2)"));
  // Still the one folder added at the start: none of the refused or failed picks left a record.
  EXPECT_EQ(registry().size(), 1u);
}

TEST_F(RegistryCommandsTest, PickInsideTheRootBecomesManagedAtTheNextSync) {
  const stdfs::path folder = root() / "Picked";
  stdfs::create_directories(folder);
  dialog->push_folder(folder);
  const Reply r = pick();
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  // The pick does not look at where the folder lies; telling managed vaults apart is left to the
  // sync.
  EXPECT_NE(r.body.find("\"managed\":false"), std::string::npos);
  call("local_vaults_list");
  const auto list = registry();
  const LocalVault* v = find_vault_by_path(list, folder.string());
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->managed);
  EXPECT_EQ(list.size(), 1u);  // the sync did not register it a second time
}

TEST_F(RegistryCommandsTest, PickWithoutAPickerFails) {
  // Fails before anything is posted to the main thread, so the reply does not depend on the main
  // loop.
  t_.platform->folder_dialog = nullptr;
  EXPECT_EQ(pick().kind, Reply::Kind::Error);
}

}  // namespace
}  // namespace korvel::desktop::testing
